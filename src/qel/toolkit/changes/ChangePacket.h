#pragma once

#include <qel/platform/objects/math/SBox3.h>
#include <qel/platform/objects/math/SharedMatrix.h>
#include <qel/platform/objects/threads/Mutex.h>
#include <qel/toolkit/Forward.h>
#include <qel/toolkit/changes/ChangeFlags.h>

#include <memory>

namespace QEL::Graphics {

/// An edit of one node that waits until its object manager synchronizes. Any thread may fill a packet; once it is
/// handed to the manager it is the manager's.
///
/// The flags alone say what is applied. Setters only record values:
///
///     const auto packet = node->NewChangePacket();
///     packet->NewMatrix(matrix);
///     packet->SetFlags(ChangeFlags::Matrix | ChangeFlags::Show);
///     manager.ChangeNode(packet);
class IChangePacket : public Identified<IChangePacket, ARefCounted, "IChangePacket"> {
public:
    static constexpr bool AffectsWorldBox(ChangeFlags flags) {
        return Objects::HasAny(flags, ChangeFlags::AffectingWorldBox);
    }
    static constexpr bool AffectsConsolidation(ChangeFlags flags) {
        return Objects::HasAny(flags, ChangeFlags::AffectingConsolidation);
    }
    static constexpr bool AffectsInstancing(ChangeFlags flags) {
        return Objects::HasAny(flags, ChangeFlags::AffectingInstancing);
    }

    ChangeFlags Flags() const { return mFlags; }
    void Flags(ChangeFlags flags) { mFlags = flags; }
    bool HasAny(ChangeFlags mask) const { return Objects::HasAny(mFlags, mask); }
    void SetFlags(ChangeFlags mask, bool on = true) { Objects::SetFlags(mFlags, mask, on); }
    void ClearFlags(ChangeFlags mask) { SetFlags(mask, false); }

    virtual ARenderNode* Node() const = 0;

    /// Applies the packet to its node, telling nobody. True when the node got a new float matrix or new geometry.
    virtual bool UpdateNode() = 0;
    /// Called once the node's owners have heard of the update.
    virtual void UpdateFinished() {}
    /// Asks for the lines that `UpdateNode` will read beyond the node's own, which a batch asks of all its packets in
    /// steps, so that the misses of a step overlap: step 0 once the node's lines have come, step 1 once those of step
    /// 0 have. Reads only what the update reads.
    virtual void PrefetchUpdate(int step) const { (void)step; }
    /// The world box that the node will have once `UpdateNode` has run, where the packet can tell without changing
    /// anything, after step 1 of `PrefetchUpdate`: for a batch that fetches what filing the node again will read. Empty
    /// where it cannot tell; the update measures the box itself either way.
    virtual SBox3 UpcomingWorldBox() const { return {}; }

    /// Folds in a later packet of the same class for the same node.
    virtual void MergeChanges(const IChangePacket& later) = 0;

    /// For a manager that merges without a lock of its own.
    Threads::SpinMutex& Mutex() { return mMutex; }

private:
    ChangeFlags mFlags = ChangeFlags::None;
    Threads::SpinMutex mMutex;
};

/// The changes that every node understands. Holds its node and every value. Null takes a value away from the node.
class ChangePacket : public Identified<ChangePacket, IChangePacket, "ChangePacket"> {
public:
    explicit ChangePacket(ARenderNode& node);
    ~ChangePacket() override;

    /// Packets of every class come and go by the hundred in a frame that edits: the blocks of freed ones are kept on
    /// the shelf of the thread that applied them, for the next that it makes.
    static void* operator new(std::size_t size);
    static void operator delete(void* block, std::size_t size) noexcept;

    ARenderNode* Node() const override { return mNode.Get(); }

    /// For `ChangeFlags::Matrix`; each replaces the other. The strategy is not held, and may be null.
    void NewMatrix(SharedMatrix* matrix);
    void NewDoubleMatrix(const mat4d& matrix, ALocaleStrategy* strategy);

    /// The node's stylized results are dropped: those that depend on `changedFragment`, or without one all of them.
    void NewStyleGraph(StyleGraph* graph, StyleFragment* changedFragment = nullptr);
    void NewClippingPlanes(XPlaneSet<float>* planes);
    void NewGraphicScheme(GraphicScheme* scheme);
    void NewBillboard(Billboard* billboard);

    /// For `ChangeFlags::NextToReference`.
    ARenderNode* ReferenceNode() const { return mReferenceNode.Get(); }
    void ReferenceNode(ARenderNode* node);

    bool UpdateNode() override;

    /// A removal and a later addition cancel, and the changes in between stay. An addition and a later removal cancel
    /// too, and take the changes in between with them. A packet that ends as a removal applies none of its changes.
    void MergeChanges(const IChangePacket& later) override;

protected:
    /// The new float matrix that a `ChangeFlags::Matrix` brings, if it brings one.
    const SharedMatrix* NewFloatMatrix() const { return mPreciseMatrix ? nullptr : mMatrix.Get(); }

private:
    struct PreciseMatrix {
        mat4d matrix;
        ALocaleStrategy* strategy;
    };

    bool UpdateMatrix();
    void UpdateSwitches();
    void UpdateStyleGraph();

    /// Answers the flags of `later` that are still to be taken.
    ChangeFlags MergeMembership(ChangeFlags later);
    /// `earlier` with `later` added, the later of each pair such as `Hide` and `Show` replacing the earlier.
    static ChangeFlags Replaced(ChangeFlags earlier, ChangeFlags later);
    void Take(ChangeFlags later);
    void MergeValues(const ChangePacket& later);

    AutoPtr<ARenderNode> mNode;
    AutoPtr<SharedMatrix> mMatrix;
    std::unique_ptr<PreciseMatrix> mPreciseMatrix;
    AutoPtr<StyleGraph> mStyleGraph;
    AutoPtr<StyleFragment> mStyleFragment;
    AutoPtr<XPlaneSet<float>> mClippingPlanes;
    AutoPtr<GraphicScheme> mGraphicScheme;
    AutoPtr<Billboard> mBillboard;
    AutoPtr<ARenderNode> mReferenceNode;
    /// The changes that came while the packet removed its node.
    ChangeFlags mWhileRemoved = ChangeFlags::None;
};

} // namespace QEL::Graphics
