#pragma once

#include <qel/platform/objects/support/FunctionRef.h>
#include <qel/toolkit/cache/CacheEntry.h>

#include <memory>

namespace QEL::Graphics {

/// What has been made from one node, by attribute id (the input), key id (the product) and level of detail.
///
/// While it holds only ("BaseData", "Unstylized") it is that one compact list; the first list of other ids turns it
/// into the keyed form, a list of keyed lists of which the former data is the first. Positions name the lists:
/// 0 the compact list, k the k-th keyed list. When clearing leaves no keyed list, it is compact again.
///
/// A null key means "Unstylized" when looking or adding, and any key when clearing. The list has no lock: it belongs
/// to the thread that visits or changes its node.
class AttributeLODList {
public:
    static constexpr int kNotFound = -1;

    static constexpr int kAnyLOD = CacheEntry::kAnyLOD;

    /// The attribute that is the node's own geometry.
    static const UString* BaseDataID() { return "BaseData"_id; }
    /// The key of what the node realized.
    static const UString* UnstylizedID() { return "Unstylized"_id; }
    /// The key of the items that earlier agents of a visit hand to the style graph.
    static const UString* AttachedDataID() { return "Attached"_id; }

    AttributeLODList() = default;
    AttributeLODList(const AttributeLODList&) = delete;
    AttributeLODList& operator=(const AttributeLODList&) = delete;

    /// `CacheEntry::kKeyed` in the keyed form, else the form flags of the compact list.
    std::uint16_t FormFlags() const { return mKeyed ? std::uint16_t{CacheEntry::kKeyed} : mTop.FormFlags(); }
    /// The position of the list of (attribute, key), or `kNotFound`. With `create` a missing list is made, at the
    /// end, after the cache has turned keyed if need be.
    int FindIndex(const UString* attribute, const UString* key, bool create);
    /// Null for a position that holds no list.
    CacheEntry* ListAt(int position);
    const CacheEntry* ListAt(int position) const;

    /// `temporary` marks the whole list. False, and nothing changes, for a null object or a level out of range.
    bool AddCache(const UString* attribute, const UString* key, ARefCounted* object, int lod, bool temporary = false);

    /// Whether anything is cached at that level.
    bool IsValid(const UString* attribute, const UString* key, int lod) const;

    /// The view at exactly that level, or for a negative one at the finest level present (a list that is not per level:
    /// its one level). False when there is no such list or its level field does not name the level; true but empty
    /// for an empty list of one object at level 0, so a caller that needs objects asks `HoldsObjects`.
    CacheContainer GetCacheContainer(const UString* attribute, const UString* key, int lod);
    /// The view at the nearest level that has objects; a false one only when there is no such list. A list that
    /// clearing has emptied answers a view with nothing in it.
    CacheContainer GetClosestCacheContainer(const UString* attribute, const UString* key, int lod);
    /// What that view holds at its level: `GetClosestCacheContainer(attribute, key, lod).Slots()`, as a walk asks it of
    /// every node.
    std::span<const CacheEntry::Slot> ClosestSlots(const UString* attribute, const UString* key, int lod) const;
    /// A view to add through. Makes the entry if need be.
    CacheContainer AddCacheContainer(const UString* attribute, const UString* key, int lod);

    /// Every cached render item, of all lists and levels, as `CachedItemIterator` finds them. The visitor must not
    /// change the cache.
    void ForEachRenderItem(FunctionRef<void(IRenderItem&)> visit) const;

    /// Exchanges the whole contents.
    void Swap(AttributeLODList& other) noexcept;
    /// Into the keyed form: what the compact list holds becomes the first keyed list. Nothing when keyed already.
    void ConvertToStylized();

    /// Back to the empty compact form.
    void ClearAll();
    void ClearTemporary();
    /// Whether the cache is compact and its one list holds just `object` at `lod` (`CacheEntry::HoldsOnly`).
    bool HoldsOnly(const ARefCounted* object, int lod) const { return !mKeyed && mTop.HoldsOnly(object, lod); }
    /// Clears a level of the matching lists (`CacheEntry::ClearLODs`), and drops those that no longer count as holding
    /// data. A null id matches any.
    void ClearIDs(const UString* attribute, const UString* key, int lod);
    /// As `ClearIDs`, except that a null id also means every level.
    void InvalidateInputData(const UString* attribute, const UString* key, int lod = kAnyLOD);

    /// Drops what the fragment made, and all that was made from that. Null does nothing.
    void InvalidateStyleFragment(const StyleFragment* fragment);
    /// The same for every style fragment of the graph and of the graphs nested in it. Null does nothing.
    void InvalidateAllStylizedData(const FragmentGraph* graph);

private:
    friend class CachedItemIterator;

    struct KeyedEntry {
        const UString* attribute = nullptr;
        const UString* key = nullptr;
        /// `storage`, or for the list that was the compact one `mTop`, where it stays so that its views last.
        CacheEntry* list = nullptr;
        CacheEntry storage;
    };

    /// A keyed entry with an empty list of its own.
    static std::unique_ptr<KeyedEntry> NewEntry(const UString* attribute, const UString* key);
    /// Releases the data of an entry that is about to be dropped.
    void Release(KeyedEntry& entry);

    int Find(const UString* attribute, const UString* key) const;
    CacheContainer ViewAt(const UString* attribute, const UString* key, int position, int lod);
    /// In storage order: the compact list, or each keyed list. Null past the last.
    const CacheEntry* StoredList(int index) const;

    /// ("BaseData", "Unstylized") while not keyed, which is all that most nodes ever have. In the keyed form it goes on
    /// holding that data, as the first keyed list, until that list is dropped.
    CacheEntry mTop;
    bool mKeyed = false;
    /// In the order made. Each on its own, so that views survive the making of others.
    std::vector<std::unique_ptr<KeyedEntry>> mEntries;
};

/// Walks every render item of a cache: every list, every level slot and every object in storage order, passing over
/// the objects that are not render items. The cache must not change meanwhile.
class CachedItemIterator {
public:
    explicit CachedItemIterator(const AttributeLODList& cache) : mCache(&cache) {}

    /// Null at the end.
    IRenderItem* MoveNext();

private:
    const AttributeLODList* mCache;
    int mEntry = 0;
    int mSlot = 0;
    int mObject = -1;
};

} // namespace QEL::Graphics
