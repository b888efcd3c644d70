/*
 * Ties a set of crossing segments to the stored entries of the occurrences that cross, and decides
 * when a frame has come to the point of drawing them. Link and Unlink set the sides; HandOut
 * checks visits against them and lets TakeOn dress the node once they are complete. Links and
 * frame numbers are shared between threads, so the methods that touch them take mLock.
 */
#include <qel/hiddenline/intersection/IERenderNode.h>

#include <qel/hiddenline/intersection/IEAttribute.h>
#include <qel/platform/devices/effects/EffectInstance.h>
#include <qel/stylization/graph/StyleGraph.h>
#include <qel/toolkit/traversal/TraversalState.h>

namespace QEL::Graphics::IntersectionEdges {

IERenderNode::IERenderNode(IRenderGeom& lines, ALocale* locale) {
    SetFlags(NodeFlags::NotCulled);
    RenderGeometry(&lines);
    Locale(locale);
}

IERenderNode::~IERenderNode() = default;

bool IERenderNode::GetNodeOccurrence(int side, ARenderNode*& node, AutoPtr<Occurrence>& occurrence) const {
    if (side != 0 && side != 1) return false;

    const std::lock_guard lock(mLock);
    const OccurrenceMapEntry* entry = mSides[side];
    const bool isLinked = entry && entry->IsPathAlive();
    node = isLinked ? &entry->Node() : nullptr;
    occurrence = isLinked ? entry->MakeOccurrence() : nullptr;
    return isLinked;
}

void IERenderNode::Link(int side, const OccurrenceMapEntry& entry) {
    const std::lock_guard lock(mLock);
    mSides[side] = &entry;
}

void IERenderNode::Unlink() {
    const std::lock_guard lock(mLock);
    mSides = {};
}

bool IERenderNode::IsLinked() const {
    const std::lock_guard lock(mLock);
    return mSides[0] != nullptr;
}

// The exchange records the visit and tells a repeat from a first one in a single step. With two
// sides last seen in frame 6, side 0 in frame 7 leaves {7, 6} and answers false; side 1 then
// leaves {7, 7} and answers true. Without a side 1, the first visit is enough.
bool IERenderNode::HandOut(int side, std::uint32_t frame, const Appearance& appearance) {
    const std::lock_guard lock(mLock);
    if (!mSides[side] || std::exchange(mLastFrames[side], frame) == frame) return false;
    if (mSides[1] && mLastFrames[1 - side] != frame) return false;

    TakeOn(appearance);
    return true;
}

void IERenderNode::TakeOn(const Appearance& appearance) {
    const bool keepsOwnEffect = !appearance.effect || (appearance.isDefaultEffect && mEffect);
    // Calls the base setter by name: the override would store the agent's effect in mEffect and so
    // lose the node's own.
    GeometryNode::EffectInst(keepsOwnEffect ? mEffect.Get() : appearance.effect);

    // An attached graph that differs from the one given last time was put there by someone else,
    // so it becomes the node's own. This has to come before mGivenGraph is overwritten.
    if (StyleGraph* attached = AttachedStyleGraph(); attached && mGivenGraph != attached) mOwnGraph = attached;
    mGivenGraph = appearance.styleGraph;
    if (StyleGraph* chosen = (mGivenGraph ? mGivenGraph : mOwnGraph).Get(); chosen != AttachedStyleGraph())
        AttachedStyleGraph(chosen);
}

void IERenderNode::EffectInst(EffectInstance* effect) {
    mEffect = effect;
    GeometryNode::EffectInst(effect);
}

EBoxStatus IERenderNode::RealizeWorldBox(ADrawContext&, TraversalState& state) {
    // The points are already in the locale's coordinates; a matrix left from the walk would move
    // them again.
    state.mpWorldMatrix.Reset();
    state.mpLocale = Locale();
    return EBoxStatus::Realized;
}

} // namespace QEL::Graphics::IntersectionEdges
