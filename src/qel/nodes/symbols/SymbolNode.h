#pragma once

#include <qel/platform/devices/meshes/ASymbolSet.h>
#include <qel/platform/objects/memory/FixedBlockAllocator.h>
#include <qel/toolkit/changes/ChangePacket.h>
#include <qel/toolkit/nodes/ARenderNode.h>

#include <atomic>

namespace QEL::Graphics {

/// Shows one symbol as a quad that a `SymbolSetEffectInstance` spans on the screen. It is boxed and picked as a point,
/// and culled by that point grown by half the quad's larger side (`ReachInPixels`), so that a quad whose point lies
/// just outside the view still shows its part inside. A tree's cell and a group take that reach when they file or
/// measure the node, so a size set later on its effect reaches them with a packet (`SymbolChangePacket`).
/// Its item is not in a cache: each visit adds it to the traversal state. Its packet is a `SymbolChangePacket`.
class SymbolNode : public Identified<SymbolNode, ARenderNode, "SymbolNode">, public FixedBlockAllocated {
public:
    static constexpr int kViewportCount = 32;

    explicit SymbolNode(const ASymbol& symbol, EffectInstance* effect = nullptr);
    ~SymbolNode() override;

    const ASymbol& Symbol() const { return mSymbol; }

    /// Never null. It holds the node's matrix and effect.
    IRenderItem* RenderItem() const { return mItem.Get(); }

    /// Makes the quad, unless that is done. It shows its cell of the atlas that the effect's texture has at that time.
    void RealizeGeometry();

    /// What occlusion found for a viewport; at first true, and always for one beyond `kViewportCount`. Any thread.
    bool IsVisibleIn(int viewport) const {
        return (~mVisibility.load(std::memory_order_relaxed) & BitOf(viewport)) == 0;
    }
    void IsVisibleIn(int viewport, bool visible);

    using ARenderNode::WorldMatrix;
    SharedMatrix* WorldMatrix() const override;
    void WorldMatrix(SharedMatrix* matrix, bool foldOrigin = true) override;
    void WorldMatrix(const mat4d& world, ALocaleStrategy* strategy) override;

    using ARenderNode::WorldBox;
    SBox3 WorldBox() override;
    /// Half the larger side of the effect's symbol size, 8 for an effect without one; without end for a size that is
    /// not a number.
    double ReachInPixels() const override;

    int VertexCountOfLOD(int) const override { return kCornerCount; }
    void RealizeNode(ADrawContext& context, TraversalState& state, IteratorPtr& extra) override;
    ESelectResult SelectTest(ADrawContext& context, const SelectionContext& selection, TraversalState& state,
                             IIntersectionList* hits) override;
    AutoPtr<ChangePacket> NewChangePacket() override;

private:
    friend class SymbolChangePacket;

    static constexpr int kCornerCount = 4;

    static std::uint32_t BitOf(int viewport) { return viewport >= 0 && viewport < kViewportCount ? 1u << viewport : 0; }

    AutoPtr<IRenderItem> mItem;
    ASymbol mSymbol;
    std::atomic<std::uint32_t> mVisibility = ~0u;
};

/// Applies the common changes before its own, and leaves its flags set.
class SymbolChangePacket : public ChangePacket {
public:
    explicit SymbolChangePacket(SymbolNode& node);
    ~SymbolChangePacket() override;

    /// For `ChangeFlags::Model`.
    void NewSymbol(const ASymbol& symbol) { mSymbol = symbol; }
    /// For `ChangeFlags::Effect`. The quad stays as it is until the symbol changes. Sets `ChangeFlags::Geometry` too,
    /// since the new effect's size may reach farther out of the node's box: the worlds and groups that hold the node
    /// take the new reach, as they take a new size set on the node's effect at the next packet that brings it or
    /// moves the node.
    void NewEffect(EffectInstance* effect);

    bool UpdateNode() override;
    void MergeChanges(const IChangePacket& later) override;

private:
    ASymbol mSymbol;
    AutoPtr<EffectInstance> mEffect;
};

} // namespace QEL::Graphics
