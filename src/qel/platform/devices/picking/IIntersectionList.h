#pragma once

#include <qel/platform/devices/picking/IIntersection.h>
#include <qel/platform/devices/picking/SelectionContext.h>
#include <qel/platform/objects/threads/Mutex.h>

namespace QEL::Devices {

/// Makes the records of a list, on any thread. This one makes the device library's own classes.
class IIntersectionCreator {
public:
    virtual ~IIntersectionCreator() = default;

    virtual AutoPtr<ItemIntersection> NewItemIntersection() const;
    virtual AutoPtr<VertexIntersection> NewVertexIntersection() const;
    virtual AutoPtr<FacetIntersection> NewFacetIntersection() const;
    virtual AutoPtr<EdgeIntersection> NewEdgeIntersection() const;

    /// Whether `NewItemIntersection` makes records of the class of `record`, so that a list may hand out one that it
    /// emptied in place of a new one. This one knows its own class alone, and a subclass says none unless it knows.
    virtual bool MakesItemsLike(const ItemIntersection& record) const;
};

/// The hits of a pick, owned by the host. The threads of a walk may count and add at the same time; indexing,
/// iterating and changing the creator are for when no pick runs.
class IIntersectionList : public Identified<IIntersectionList, IBaseInterface, "QEL.Devices.IIntersectionList"> {
public:
    /// Just beyond the far plane.
    static constexpr float kNoDepthLimit = 1.001f;
    static const IIntersectionCreator mDefaultCreator;

    const IIntersectionCreator& Creator() const { return *mpCreator; }
    /// Borrowed.
    void Creator(const IIntersectionCreator& creator) { mpCreator = &creator; }

    int Count() const;
    /// How many records fit before the list must grow.
    int Capacity() const;
    /// Makes room for `capacity` records. False, and no change, when that is fewer than it holds or memory runs out.
    bool SetCapacity(int capacity);
    IIntersection* operator[](int index) const { return mHits[static_cast<std::size_t>(index)].Get(); }
    auto begin() const { return mHits.begin(); }
    auto end() const { return mHits.end(); }
    /// Lets go of every record. The last record, where it was the only one and the list its only holder, is emptied
    /// and kept, to serve the next `NewItemIntersection` whose creator makes records of its class: a pick of the
    /// nearest hit after another then makes and destroys none. It counts among the live records meanwhile.
    void Clear();

    /// A record as the creator makes it, for a hit that is to be reported to this list: the one that `Clear` kept,
    /// where the creator makes its class, else a new one. On any thread.
    AutoPtr<ItemIntersection> NewItemIntersection();

    /// The depth beyond which hits are of no use: that of the first record when only the nearest is wanted.
    float DepthLimit(const SelectionContext& selection) const;

    /// A full list grows to twice its count and two more. False when it cannot, and the hit is dropped.
    bool Append(AutoPtr<IIntersection> hit);

    /// Makes `hit` the only record, unless the first one is nearer, as it may have become since `DepthLimit` was read,
    /// or as near and nearer the region's axis where both hits' offsets from the axis are known.
    bool KeepNearest(AutoPtr<IIntersection> hit);

    /// How every test ends: `KeepNearest` for a hit with a depth when only the nearest is wanted, else `Append`; then
    /// the host's callback. `node` may be null.
    void Report(const AutoPtr<IIntersection>& hit, const SelectionContext& selection, NodeState* node);
    /// The same for a record that the caller gives up. Without a hit callback, which is shown the record while the
    /// caller still holds it, the list takes the caller's reference.
    void Report(AutoPtr<IIntersection>&& hit, const SelectionContext& selection, NodeState* node);

private:
    float FirstDepth() const;
    /// Whether a list of the nearest keeps its first record rather than `hit`. Under the lock, with a first record.
    bool FirstStaysBefore(const IIntersection& hit) const;
    bool Reserve(std::size_t capacity);
    /// Empty, with a capacity of one or none.
    std::vector<AutoPtr<IIntersection>> TakeSpareRoom();

    std::vector<AutoPtr<IIntersection>> mHits;
    /// Room for one record, empty, kept by `Clear` for `KeepNearest`.
    std::vector<AutoPtr<IIntersection>> mSpareRoom;
    /// Emptied by `Clear`, for `NewItemIntersection`.
    AutoPtr<ItemIntersection> mSpareRecord;
    const IIntersectionCreator* mpCreator = &mDefaultCreator;
    mutable Threads::SpinMutex mLock;
};

} // namespace QEL::Devices
