/*
 * Turns triangle meshes and text outlines into line items for the current view. `RunInternal`
 * stops early when the cache still holds valid output; otherwise it clears what the last run left
 * on the node, lets the base class run, and then drops unused tables. `ProcessAttribute` passes an
 * element to `GetEdge`, to `GetTextNodeEdges`, or straight to the output. Both of those build an
 * item, `Place` it and `Store` it. The clearing has to come before the run, since the run fills
 * the same containers on the node.
 */
#include <qel/edges/GetEdgeFragment.h>

#include <qel/edges/EdgeItems.h>
#include <qel/edges/table/EdgeContainer.h>
#include <qel/nodes/primitive/PrimitiveBuffers.h>
#include <qel/platform/devices/buffers/IndexBufferBuilder.h>
#include <qel/platform/devices/buffers/VertexBufferBuilder.h>
#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/effects/EffectInstance.h>
#include <qel/platform/objects/models/APrimitiveContext.h>
#include <qel/platform/objects/models/curves/ListOfCurves.h>
#include <qel/stylization/lines/LineConnectivity.h>
#include <qel/text/nodes/ATextNode.h>
#include <qel/toolkit/traversal/TraversalState.h>

namespace QEL::Graphics {

namespace {

/// In the order in which the constructor adds them.
enum EInput {
    // Starts at 1, so index 0 is an input that the constructor below does not add. These values
    // are used as positions: an input inserted there needs its entry at the same place here.
    kOutputDataType = 1,
    kGetContours,
    kGetFeatureEdges,
    kIncludeHangingEdges,
    kExcludeCreviceEdges,
    kFlipParity,
    kOnlyCareOpaque,
    kShadingNormalAngle,
    kCreaseAngle,
    kContourDepthBias,
    kDoClipping,
};

constexpr float kDefaultDepthBias = 0.01f;

template <class Container>
Container* FindOn(const ARenderNode& node) {
    return node.GetAttachment<Container>(Container::InterfaceID());
}

template <class Container>
Container& FindOrAttach(ARenderNode& node) {
    if (!FindOn<Container>(node)) node.SetRefCountedAttachment(Container::InterfaceID(), Make<Container>());
    // Looked up again, so the reference is to the container that the node holds. It is good for as
    // long as the attachment stays.
    return *FindOn<Container>(node);
}

/// Relative to the model's geometry offset; null when it has no samples.
AutoPtr<IRenderGeom> Sample(const APrimitive& model, int lod) {
    // One sampling context serves the count, the points and the primitive type, so that all three
    // agree on the level of detail.
    const APrimitiveContext sampling(lod, model.GeometryOffset());
    VertexBufferBuilder vertices;
    IndexBufferBuilder indices;
    if (!model.SamplePoints(vertices, indices, model.ActiveSamplingCount(sampling), sampling)) return nullptr;
    return PrimitiveBuffers::From(vertices, indices, model.PrimitiveType(sampling)).ToMesh();
}

/// The bias is part of the matrix, so the points stay in model space and any effect can draw them.
void Place(RenderItem& item, const StyleGraphContext& context, mat4d world, float depthBias) {
    if (depthBias != 0) {
        const mat4d viewProjection(context.drawContext->ViewProjMatrix()->Values());
        // Read from left to right: to world space, to clip space, nearer by the bias, and back to
        // world space. The translation is scaled by w, so the shift is constant in device depth:
        // with z = 5, w = 10 and a bias of 0.01, z becomes 5 - 0.1 = 4.9, and the depth goes from
        // 0.5 to 0.49. Doubles keep the error of the inverse small; only the finished matrix is
        // narrowed to float.
        world = world * viewProjection * mat4d::Translation({0, 0, -depthBias}) * Inverse(viewProjection);
    }
    item.WorldMatrix(Make<SharedMatrix>(mat4f(world)).Get());
    // The matrix is the complete one up to the world, so a parent's transform on top would be
    // applied twice.
    item.IgnoreParentTransform(true);
}

} // namespace

GetEdgeFragment::GetEdgeFragment() {
    Name(InterfaceID());
    InternalName(InterfaceID());
    // `IsOutputCached` takes the first entry of this list as its key into the cache.
    Output(0)->AsStringList({InterfaceID()});

    using EType = AParameter::EType;
    const auto addUnique = [this](const UString* name, EType type) {
        InParameter* input = AddInput(name, type);
        input->IsUnique(true);
        return input;
    };
    // The defaults for feature edges are read from `FeatureCriteria` itself, so a change there
    // carries over to these inputs.
    const FeatureCriteria defaults;

    AddInput("outputDataType"_id, EType::String)->AsString(L"");
    addUnique("getContours"_id, EType::Bool)->AsBool(true);
    addUnique("getFeatureEdges"_id, EType::Bool)->AsBool(true);
    addUnique("includeHangingEdges"_id, EType::Bool)->AsBool(defaults.includeHangingEdges);
    addUnique("excludeContourCreviceEdges"_id, EType::Bool)->AsBool(false);
    addUnique("flipParity"_id, EType::Bool)->AsBool(false);
    addUnique("onlyCareOpaque"_id, EType::Bool)->AsBool(false);
    addUnique("shadingNormalAngle"_id, EType::Float)->AsFloat(defaults.shadingNormalAngle);
    addUnique("creaseAngle"_id, EType::Float)->AsFloat(defaults.creaseAngle);
    addUnique("contourDepthBias"_id, EType::Float)->AsFloat(kDefaultDepthBias);
    addUnique("doClipping"_id, EType::Bool)->AsBool(true);
}

// Null stands for an empty name, and tells `Store` that the items go to the output.
const UString* GetEdgeFragment::OutputDataType() const {
    const KString& name = EffectiveInput(kOutputDataType)->AsString();
    return name.empty() ? nullptr : Intern(name);
}

bool GetEdgeFragment::IsOutputCached(const StyleGraphContext& context) const {
    const CacheIDs& keys = Output(0)->AsStringList();
    return !keys.empty() && context.attributes->IsValid(context.state->mAttributeID, keys.front(), context.lod);
}

bool GetEdgeFragment::RunInternal(StyleGraphContext& context) {
    const ARenderNode* node = context.state->RenderNode();
    if (!node || !context.drawContext || !context.attributes) return false;
    // Leaves the node's tables, published items and polylines as they are, for they belong to the
    // output that is still valid.
    if (IsOutputCached(context)) return true;

    EdgeContainer* tables = FindOn<EdgeContainer>(*node);
    // `Store` publishes item by item during the run, so those of the last run have to go first, or
    // they would stay beside the new ones.
    if (const UString* dataType = tables ? OutputDataType() : nullptr) tables->Withdraw(*context.attributes, dataType);
    // `GetEdge` adds one entry per pass and item, so without this the polylines would pile up from
    // run to run.
    if (auto* connectivities = FindOn<LineConnectivityContainer>(*node)) connectivities->Clear();

    if (!StyleFragment::RunInternal(context)) return false;
    // The run may have put new tables on the node.
    if (auto* current = FindOn<EdgeContainer>(*node)) current->DropUnused(context.state->mActiveLOD);
    return true;
}

bool GetEdgeFragment::ProcessAttribute(StyleGraphContext& context, ARefCounted* element, CacheContainer& out) {
    if (const auto* attribute = InterfaceCast<Text::TextNodeAttribute>(element)) {
        if (attribute->TextNode()) GetTextNodeEdges(context, *attribute->TextNode(), out);
        return true;
    }
    // Has to come before the mesh test: otherwise the text node's own meshes would get edges of
    // their own, and its other elements would pass through.
    if (InterfaceCast<Text::ATextNode>(context.state->RenderNode())) return true;

    const auto* item = InterfaceCast<RenderItem>(element);
    const SimpleMesh* mesh = TriangleMeshOf(item, context.state->mActiveLOD);
    // Also taken when the element is no render item, so below this branch `item` is not null.
    if (!mesh) {
        out.Add(element);
        return true;
    }

    const EffectInstance* effect = item->EffectInst();
    // An item without an effect counts as opaque. A skipped one is not passed on either, so it
    // leaves nothing in the output.
    const bool isSkipped = IsSet(kOnlyCareOpaque) && effect && effect->IsTransparent(*context.drawContext);
    if (!isSkipped) GetEdge(context, *item, *mesh, out);
    return true;
}

void GetEdgeFragment::GetEdge(StyleGraphContext& context, const RenderItem& item, const SimpleMesh& mesh,
                              CacheContainer& out) const {
    ARenderNode& node = *context.state->RenderNode();
    const ADrawContext& view = *context.drawContext;
    const mat4f world = SharedMatrix::ValuesOf(context.state->GetItemMatrix(item).Get());
    // The table is fetched once and serves both passes. It belongs to the node's container, under
    // this mesh and the active level of detail.
    TempEdge& table = FindOrAttach<EdgeContainer>(node).TableFor(mesh, context.state->mActiveLOD);

    // `pass` is a pointer to a member of `TempEdge`, so feature edges and contours share all the
    // steps that follow the search.
    const auto runPass = [&](auto pass, const auto& criteria, float depthBias) {
        std::vector<vec3f> points;
        // Null when clipping is off; the pass then yields points only, and no connectivity is
        // recorded.
        const auto polylines = IsSet(kDoClipping) ? Make<LineConnectivity>() : nullptr;
        (table.*pass)(view, world, criteria, points, polylines.Get());
        if (points.empty()) return;

        const AutoPtr<SimpleMesh> lines = LineListOf(points);
        const AutoPtr<RenderItem> edges = MakeEdgeItem(view, &item, *lines);
        Place(*edges, context, mat4d(world), depthBias);
        Store(context, *edges, out);
        if (!polylines) return;

        // The polylines are tied to the very item and vertex buffer that were just stored, so
        // whoever reads them can find the lines they describe.
        polylines->mpRenderItem = edges.Get();
        polylines->mVertexBuffer = lines->VertexBuffer();
        FindOrAttach<LineConnectivityContainer>(node).AddConnectivity(polylines);
    };

    if (IsSet(kGetFeatureEdges)) {
        const FeatureCriteria criteria{IsSet(kIncludeHangingEdges), EffectiveInput(kCreaseAngle)->AsFloat(),
                                       EffectiveInput(kShadingNormalAngle)->AsFloat()};
        // With a bias of 0, `Place` uses the world matrix unchanged: feature edges stay at their
        // true depth, and only contours are moved forward.
        runPass(&TempEdge::GetFeatureEdges, criteria, 0);
    }
    if (IsSet(kGetContours)) {
        // The first value tells the contour pass whether the feature pass has run for this mesh.
        const ContourCriteria criteria{IsSet(kGetFeatureEdges), IsSet(kIncludeHangingEdges),
                                       IsSet(kExcludeCreviceEdges), IsSet(kFlipParity)};
        runPass(&TempEdge::GetContour, criteria, EffectiveInput(kContourDepthBias)->AsFloat());
    }
}

void GetEdgeFragment::GetTextNodeEdges(StyleGraphContext& context, Text::ATextNode& text, CacheContainer& out) const {
    // Outlines count as contours, so with "getContours" off a text node yields nothing at all.
    const AutoPtr<APrimitive> outlines = IsSet(kGetContours) ? text.OutlineCurves() : nullptr;
    const AutoPtr<IRenderGeom> lines = outlines ? Sample(*outlines, context.state->mActiveLOD) : nullptr;
    if (!lines) return;

    // The state's matrix holds the node's, and those of the groups around it.
    const mat4d world(SharedMatrix::ValuesOf(context.state->mpWorldMatrix.Get()));
    const AutoPtr<RenderItem> item = MakeEdgeItem(*context.drawContext, nullptr, *lines);
    // The samples are relative to the geometry offset, so that is added first, in model space:
    // with an offset of (10, 0, 0), a sample at (1, 0, 0) goes to (11, 0, 0) before the world
    // matrix applies.
    Place(*item, context, mat4d::Translation(outlines->GeometryOffset()) * world,
          EffectiveInput(kContourDepthBias)->AsFloat());
    Store(context, *item, out);
}

// An item goes to one place only. The container is attached if need be, since a text node gets
// here without having asked for an edge table.
void GetEdgeFragment::Store(StyleGraphContext& context, RenderItem& item, CacheContainer& out) const {
    if (const UString* dataType = OutputDataType())
        FindOrAttach<EdgeContainer>(*context.state->RenderNode()).Publish(*context.attributes, dataType, &item);
    else
        out.Add(&item);
}

} // namespace QEL::Graphics
