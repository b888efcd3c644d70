/*
 * Carries lines between model space and pixels, and wraps plain line geometry so that later
 * fragments can edit it. The way to the screen multiplies an item's world matrix by the view
 * projection and clips or trims the lines with the product; the way back undoes the world matrix
 * and divides by w. Both record in `context.screenSpace` which space the lines are now in, and the
 * symbol fragments choose their matrices by that flag, so it must change together with the points.
 */
#include <qel/stylization/fragments/SpaceFragments.h>

#include <qel/platform/devices/buffers/Primitives.h>
#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/fragments/FragmentGraph.h>
#include <qel/platform/devices/meshes/SimpleMesh.h>
#include <qel/stylization/engine/StylizationEngine.h>
#include <qel/stylization/fragments/LineClipping.h>
#include <qel/stylization/lines/LineConnectivity.h>
#include <qel/stylization/styles/LineBufferWrapper.h>
#include <qel/toolkit/traversal/TraversalState.h>

namespace QEL::Graphics {

namespace {

// Points are row vectors here, so the left factor acts first: model to world, then world to clip.
mat4f ToClipMatrix(const StyleGraphContext& context, const AutoPtr<SharedMatrix>& world) {
    return ADevMatrix::Multiply(SharedMatrix::ValuesOf(world.Get()), *context.drawContext->ViewProjMatrix());
}

/// Whether the graph lays a style or a stroke along the lines: those inputs are shared by all its members.
bool IsStyledOrWidened(const FragmentGraph* graph) {
    // Without a graph nothing can ask for whole lines, and the caller cuts everything to the view.
    if (!graph) return false;
    for (const UString* name :
         {StyleParameters::LineStyle(), StyleParameters::LinePattern(), StyleParameters::LineStroke()})
        if (const AParameter* input = graph->EffectiveInput(name); input && input->AsObject<ARefCounted>()) return true;
    return false;
}

} // namespace

bool ToStylizationDataTypeFragment::ProcessAttribute(StyleGraphContext& context, ARefCounted* element,
                                                     CacheContainer& out) {
    const RenderItem* item = InterfaceCast<RenderItem>(element);
    const SimpleMesh* mesh = item ? SimpleMeshOf(item->RenderGeometry()) : nullptr;
    // Two corners to a primitive means lines; triangles, points, empty meshes and other elements
    // go on unchanged.
    if (!mesh || mesh->VertexCount() < 1 || CornerCount(mesh->PrimitiveType()) != 2) return Emit(element, out);

    const LineConnectivity* connectivity = LineConnectivityContainer::Find(context.state->RenderNode(), item);
    return Emit(Make<LineItem>(*item, connectivity).Get(), out);
}

bool ModelToScreenLineFragment::ForceRegenerate() const {
    // Without an engine there is no forced run; with one, the engine itself decides.
    const StylizationEngine* engine = Engine();
    return engine && engine->Regenerate();
}

bool ModelToScreenLineFragment::ProcessAttribute(StyleGraphContext& context, ARefCounted* element,
                                                 CacheContainer& out) {
    const auto* wrapper = InterfaceCast<LineBufferWrapper>(element);
    // A wrapper without lines also takes this way, to the base class.
    if (!wrapper || !wrapper->mLines) return ALineItemFragment::ProcessAttribute(context, element, out);
    if (!context.drawContext) return false;

    const mat4f toClip = ToClipMatrix(context, PlacementOf(context, *wrapper));
    const auto projected = wrapper->With(TrimLineBuffer(*context.drawContext, toClip, *wrapper->mLines));
    // The new wrapper records the matrix by which its lines were trimmed.
    projected->mMatrix = Make<SharedMatrix>(toClip);

    context.screenSpace = true;
    return Emit(projected.Get(), out);
}

bool ModelToScreenLineFragment::ProcessLines(StyleGraphContext& context, LineItem& item, CacheContainer& out) {
    const EditableLineBuffer& lines = *item.GetEditableLineBuffer();
    // Returns before the flag is set, so an empty item leaves the space as it was.
    if (lines.VertexCount() == 0) return Emit(&item, out);

    const mat4f toClip = ToClipMatrix(context, context.state->GetItemMatrix(item));
    const EViewCut cut = IsStyledOrWidened(Parent()) ? EViewCut::FarLines : EViewCut::Everything;
    context.screenSpace = true;
    return Emit(Make<LineItem>(item, DoClip(*context.drawContext, toClip, lines, cut)).Get(), out);
}

bool ScreenToModelLineFragment::ProcessLines(StyleGraphContext& context, LineItem& item, CacheContainer& out) {
    if (item.GetEditableLineBuffer()->VertexCount() == 0) return Emit(&item, out);

    const AutoPtr<SharedMatrix> world = context.state->GetItemMatrix(item);
    // Pixels to world, then world to model through the inverse of the item's own matrix.
    const mat4f toModel = ADevMatrix::Multiply(*StylizationEngine::ScreenToWorldMatrix(*context.drawContext),
                                               ADevMatrix::Invert(SharedMatrix::ValuesOf(world.Get())));

    // The loop overwrites the positions of this clone, and the new item is built on it.
    const AutoPtr<EditableLineBuffer> lines = item.GetEditableLineBuffer()->Clone();
    const std::span<vec3f> points = lines->Positions();
    for (std::size_t i = 0; i < points.size(); ++i) {
        // The stored weight serves as w, so there must be one for each point. A product of (4, 2,
        // 6, 2) becomes (2, 1, 3); where w is 0 there is no finite point, and x, y and z are kept
        // undivided.
        const vec4f model = vec4f(points[i], lines->Weights()[i]) * toModel;
        points[i] = model.w != 0 ? model.XYZ() / model.w : model.XYZ();
    }

    context.screenSpace = false;
    return Emit(Make<LineItem>(item, lines).Get(), out);
}

} // namespace QEL::Graphics
