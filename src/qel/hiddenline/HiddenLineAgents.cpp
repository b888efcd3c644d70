/*
 * Performs the work of a hidden-line walk at each node: choosing the nodes, writing faces into the
 * depth map, classifying lines against it and handing out the pieces that stay visible. The depth
 * map has to hold all the faces before lines are classified, so DepthMapAgent and HiddenLineAgent
 * belong to successive passes, which share the map through a parameter. Within a pass, agents pass
 * results on through the render items of the traversal state. HiddenLineAgent replaces those
 * items, and VectorSerializationAgent, which outputs whatever it finds there, therefore has to
 * come behind it.
 */
#include <qel/hiddenline/HiddenLineAgents.h>

#include <qel/edges/EdgeItems.h>
#include <qel/hiddenline/DepthMapHiddenLine.h>
#include <qel/platform/devices/buffers/BufferViews.h>
#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/effects/EffectCache.h>
#include <qel/platform/devices/effects/stock/SolidEffectInstance.h>
#include <qel/platform/devices/effects/stock/StockEffectNames.h>
#include <qel/platform/devices/meshes/LineSupplement.h>
#include <qel/platform/objects/math/ALocale.h>
#include <qel/toolkit/nodes/ARenderNode.h>

namespace QEL::Graphics {

namespace {

constexpr std::array<vec3f, 6> kColorCycle{{{0, 1, 0}, {1, 0, 0}, {0, 1, 1}, {1, 0, 1}, {1, 1, 0}, {0, 0, 1}}};
// Atomic because runs on different threads may draw from it at once. Nothing sets it back, so a
// later run goes on with the next colour.
std::atomic<std::size_t> gColorsUsed = 0;

/// The planes that cut an item: its own, else its node's, else those of the context, as a draw takes them.
const XPlaneSet<float>* PlanesOf(const ADrawContext& context, const TraversalState& state, const IRenderItem& item) {
    // The first set found applies whole; sets of different levels are not combined.
    if (const XPlaneSet<float>* own = item.ClippingPlanes()) return own;
    if (const ARenderNode* node = state.RenderNode())
        if (const XPlaneSet<float>* ofNode = node->ClippingPlanes()) return ofNode;
    return context.ClippingPlanes();
}

/// Calls `visit(objectID, mesh, placement, planes)`, with a matrix into the coordinates of the view's locale, in which
/// the depth map works, whatever the item's locale.
template <class Visitor>
void ForEachMesh(const ADrawContext& context, const TraversalState& state, const Visitor& visit) {
    for (const AutoPtr<IRenderItem>& item : state.mRenderItems) {
        const auto* mesh = item ? InterfaceCast<SimpleMesh>(item->RenderGeometry()) : nullptr;
        if (!mesh) continue;

        const mat4f local = SharedMatrix::ValuesOf(state.GetItemMatrix(*item).Get());
        visit(item->ObjectID(), *mesh, ALocaleStrategy::ConvertMatrix(local, state.mpLocale, context.ViewLocale()),
              PlanesOf(context, state, *item));
    }
}

AutoPtr<RenderItem> MakeOutputItem(ADrawContext& context, std::span<const vec3f> points) {
    const auto effect = NewEffectInstance<SolidEffectInstance>(context.VirtualDevice(), StockEffectNames::Solid());
    // The count is taken before it is raised: the seventh list reads 6, and 6 % 6 = 0 gives it the
    // first colour again.
    if (effect) effect->Color(kColorCycle[gColorsUsed++ % kColorCycle.size()]);

    // A style graph leaves the context in the locale of its node.
    context.Locale(nullptr);
    // The points are already projected, so the inverse view-projection serves as the item's
    // matrix: a draw with the same camera multiplies the two, and they cancel.
    const auto item = Make<RenderItem>(LineListOf(points).Get(), effect.Get(), context.InverseViewProjMatrix());
    // The points already contain the node's placement, which a parent's matrix would apply a
    // second time.
    item->IgnoreParentTransform(true);
    return item;
}

} // namespace

bool RawSceneFilterAgent::BeginPass(ADrawContext& context, IWorld* world, bool) {
    context.SceneFilter(ESceneFilter::Raw);
    mDrawn.BeginPass(world);
    return false;
}

EAgentControl RawSceneFilterAgent::Visit(ADrawContext& context, TraversalState& state, IteratorPtr&) {
    // A raw node that a merged mesh draws carries `DrawnByConsolidation`, which is why this is not the draw filter.
    constexpr NodeFlags kPruned = NodeFlags::Hidden | NodeFlags::Excluded | NodeFlags::MadeByConsolidation;
    ARenderNode* node = state.RenderNode();
    if (!node) return EAgentControl::Continue;

    // Asked before the attributes are realized, so a node that no occurrence world draws is spared
    // that work.
    if (mDrawn.Asks() && !mDrawn.Draws(state)) return EAgentControl::Prune;
    node->RealizeAttributes(context, state);
    return node->HasAny(kPruned) ? EAgentControl::Prune : EAgentControl::Continue;
}

ADepthMapUser::ADepthMapUser() {
    Parameters().Declare(HLRNames::DepthMapHiddenLine(), EParameterType::Object);
}

bool ADepthMapUser::BeginPass(ADrawContext&, IWorld*, bool) {
    // Read once a pass and kept as a plain pointer: the map must outlive the pass, and one set
    // midway is seen by the next pass only.
    mDepthMap = Parameters()[HLRNames::DepthMapHiddenLine()]->AsObject<DepthMapHiddenLine>();
    return false;
}

EAgentControl DepthMapAgent::Visit(ADrawContext& context, TraversalState& state, IteratorPtr&) {
    // The bound map becomes the object of the call, so the parameters of rasterizeTriangles must
    // keep the order in which ForEachMesh passes its four arguments.
    if (mDepthMap) ForEachMesh(context, state, std::bind_front(&DepthMapHiddenLine::rasterizeTriangles, mDepthMap));
    return EAgentControl::Continue;
}

EAgentControl HiddenLineAgent::Visit(ADrawContext& context, TraversalState& state, IteratorPtr&) {
    if (!mDepthMap) return EAgentControl::Continue;

    mVisiblePoints.clear();
    ForEachMesh(context, state,
                [this](int objectID, const SimpleMesh& mesh, const mat4f& world, const XPlaneSet<float>* planes) {
                    mDepthMap->rasterizeLines(objectID, mesh, world,
                                              std::bind_front(&HiddenLineAgent::DrawCallBack, this), planes);
                });

    // Cleared only now, because the loop above reads the meshes through these items. A node whose
    // lines are all hidden leaves with an empty list.
    state.mRenderItems.clear();
    if (!mVisiblePoints.empty()) state.mRenderItems.push_back(MakeOutputItem(context, mVisiblePoints));
    return EAgentControl::Continue;
}

// Adds two points for each visible piece, so the count stays even and points 2n and 2n + 1 bound
// one segment: three pieces give six points.
void HiddenLineAgent::DrawCallBack(const HLR::Point& start, const HLR::Point& end) {
    mVisiblePoints.emplace_back(start);
    mVisiblePoints.emplace_back(end);
}

bool TurnedBoxAgent::BeginPass(ADrawContext& context, IWorld*, bool) {
    context.SceneFilter(ESceneFilter::Raw);
    mBox = {};
    return false;
}

EAgentControl TurnedBoxAgent::Visit(ADrawContext& context, TraversalState& state, IteratorPtr&) {
    if (state.mpNode && state.mpNode->IsCell()) return EAgentControl::Prune;
    ARenderNode* node = state.RenderNode();
    if (!node) return EAgentControl::Continue;
    if (!node->HasAny(NodeFlags::HasBillboard)) {
        if (!node->HasChildren()) return EAgentControl::Prune;
        // Places the group's matrix in the state, which the nodes that a billboard turns below it go by.
        node->RealizeWorldBox(context, state);
        return EAgentControl::Continue;
    }

    node->RealizeAttributes(context, state);
    // A box that is not realized is left out, so it cannot distort the union.
    if (node->RealizeWorldBox(context, state) == EBoxStatus::Realized) mBox.IncludeBox(state.mWorldBox);
    // The node's own box stands for all below it.
    return EAgentControl::Prune;
}

VectorSerializationAgent::VectorSerializationAgent() {
    Parameters().Declare(HLRNames::VectorOutput(), EParameterType::CountedObject);
    Parameters().Declare(HLRNames::HLRParameters(), EParameterType::CountedObject);
}

bool VectorSerializationAgent::BeginPass(ADrawContext&, IWorld*, bool) {
    mOutput = Parameters()[HLRNames::VectorOutput()]->AsObject<IVectorOutput>();
    mSettings = Parameters()[HLRNames::HLRParameters()]->AsObject<HLRControlParameter>();
    return false;
}

EAgentControl VectorSerializationAgent::Visit(ADrawContext&, TraversalState& state, IteratorPtr&) {
    if (!mOutput || !mSettings) return EAgentControl::Continue;

    for (const AutoPtr<IRenderItem>& slot : state.mRenderItems) {
        const auto* item = InterfaceCast<RenderItem>(slot.Get());
        if (!item) continue;

        // Line lists need an exact match, while joining is a bit test; flags that meet neither
        // give no output.
        if (mSettings->mOutputFlags == HLRControlParameter::kLineLists)
            mOutput->OutputRenderItem(*item);
        else if (mSettings->mOutputFlags & HLRControlParameter::kJoinPolylines)
            OutputPolylines(*item);
    }
    return EAgentControl::Continue;
}

void VectorSerializationAgent::EndPass(ADrawContext&, IWorld*) {
    mSettings.Reset();
}

void VectorSerializationAgent::OutputPolylines(const RenderItem& item) const {
    const auto* mesh = InterfaceCast<SimpleMesh>(item.RenderGeometry());
    if (!mesh || mesh->PrimitiveType() != EPrimitiveType::LineList) return;

    std::vector<vec3f> points;
    for (const vec3f point : PositionReader(mesh->VertexBuffer()))
        points.push_back(point);

    for (const auto& polyline : LineSupplement::JoinLineListInXYProj(points, mSettings->mJoinTolerance)) {
        const AutoPtr<SimpleMesh> strip = LineListOf(polyline);
        // The same vertices now read as connected: four points are two segments as a list, but
        // three as a strip.
        strip->PrimitiveType(EPrimitiveType::LineStrip);

        const auto copy = Make<RenderItem>();
        copy->Copy(item);
        // Has to follow Copy, which would otherwise put the unjoined line list back.
        copy->RenderGeometry(strip.Get());
        mOutput->OutputRenderItem(*copy);
    }
}

} // namespace QEL::Graphics
