#pragma once

#include <qel/toolkit/nodes/GeometryNode.h>

#include <array>

namespace QEL::Graphics::IntersectionEdges {

class OccurrenceMapEntry;

/// The segments along which two occurrences cross, or one crosses itself: a line list in the coordinates of the node's
/// locale, wherever the node stands in a scene. It has no box, and is neither culled nor picked.
///
/// Its two sides are linked to the stored entries of the occurrences; a crossing within one has side 0 only. When
/// either entry goes, both links do, and the segments are out of date.
class IERenderNode : public Identified<IERenderNode, GeometryNode, "IntersectionEdges.IERenderNode"> {
public:
    /// How a display agent wants edges drawn. Either may be null.
    struct Appearance {
        EffectInstance* effect = nullptr;
        /// The effect gives way to a node's own.
        bool isDefaultEffect = false;
        StyleGraph* styleGraph = nullptr;
    };

    IERenderNode(IRenderGeom& lines, ALocale* locale);
    ~IERenderNode() override;

    /// The node and the path of groups of a side. False when that side is not linked, and both are then null; and for
    /// a side other than 0 and 1, which leaves them as they are.
    bool GetNodeOccurrence(int side, ARenderNode*& node, AutoPtr<Occurrence>& occurrence) const;

    // These may be called on any thread.
    void Link(int side, const OccurrenceMapEntry& entry);
    void Unlink();
    bool IsLinked() const;
    /// Notes that a side was visited in a frame of the device. True when that completes the sides, once in a frame;
    /// the node has then taken on the appearance, and is to be drawn.
    bool HandOut(int side, std::uint32_t frame, const Appearance& appearance);

    /// The node's own, whatever it was last drawn with.
    EffectInstance* EffectInst() const override { return mEffect.Get(); }
    void EffectInst(EffectInstance* effect) override;

    using GeometryNode::WorldBox;
    using GeometryNode::WorldMatrix;
    SBox3 WorldBox() override { return {}; }
    SharedMatrix* WorldMatrix() const override { return SharedMatrix::Identity(); }
    EBoxStatus RealizeWorldBox(ADrawContext& context, TraversalState& state) override;
    ESelectResult SelectTest(ADrawContext&, const SelectionContext&, TraversalState&, IIntersectionList*) override {
        return ESelectResult::Miss;
    }

private:
    void TakeOn(const Appearance& appearance);

    std::array<const OccurrenceMapEntry*, 2> mSides{};
    std::array<std::uint32_t, 2> mLastFrames{};
    AutoPtr<EffectInstance> mEffect;
    /// The graph that a display agent put on the node, and the node's own, which that displaces.
    AutoPtr<StyleGraph> mGivenGraph;
    AutoPtr<StyleGraph> mOwnGraph;
    mutable Threads::SpinMutex mLock;
};

} // namespace QEL::Graphics::IntersectionEdges
