/*
 * Gives line fragments their shared set-up, input look-ups and pixel helpers. An element enters
 * through `ProcessAttribute`, which passes on what has no line positions and hands the rest to the
 * derived class's `ProcessLines`. Derived constructors add the inputs that the look-ups later rely
 * on.
 */
#include <qel/stylization/fragments/AStrokeFragment.h>

#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/stylization/engine/StylizationEngine.h>
#include <qel/stylization/styles/LineBufferWrapper.h>
#include <qel/stylization/tessellation/ViewportPixels.h>
#include <qel/toolkit/traversal/SelectionState.h>
#include <qel/toolkit/traversal/TraversalState.h>

namespace QEL::Graphics {

AStrokeFragment::AStrokeFragment(const UString* id, EResults results) {
    Name(id);
    InternalName(id);
    FirstOutputID(id);
    Output(0)->IsCacheable(results == EResults::Cacheable);
}

// Asks the current visit for the source item's matrix, and falls back to the one stored in the
// wrapper when there is no source item or no traversal state.
AutoPtr<SharedMatrix> AStrokeFragment::PlacementOf(const StyleGraphContext& context, const LineBufferWrapper& wrapper) {
    return wrapper.mSourceItem && context.state ? context.state->GetItemMatrix(*wrapper.mSourceItem) : wrapper.mMatrix;
}

// Fewer than two points give 0. Depth does not count.
float AStrokeFragment::GetPolylineLength(std::span<const vec3f> points) {
    float length = 0;
    for (std::size_t i = 1; i < points.size(); ++i)
        length += Distance(points[i - 1].XY(), points[i].XY());
    return length;
}

void AStrokeFragment::NDCToScreen(const ADrawContext& context, std::span<vec3f> points) {
    const vec2i viewport = context.ViewportSize();
    for (vec3f& point : points)
        point = ToPixels(point, viewport);
}

InParameter& AStrokeFragment::AddOwnInput(const UString* name, AParameter::EType type) {
    InParameter& input = *AddInput(name, type);
    input.IsUnique(true);
    return input;
}

// Call `AddEngineInput` in the constructor first: the look-up dereferences the input it finds.
StylizationEngine* AStrokeFragment::Engine() const {
    return ValueOf(StyleParameters::SymbolEngine()).AsObject<StylizationEngine>();
}

void AStrokeFragment::PickThroughMappings(const StyleGraphContext& context) {
    if (auto* selecting = context.state->FindClientState<SelectionState>())
        selecting->NodeState::mFlags |= ENodeStateFlags::LineMappings;
}

ALineItemFragment::ALineItemFragment(const UString* id, EResults results) : AStrokeFragment(id, results) {
    FirstInputID(LineItem::InterfaceID());
}

// Without a draw context, lines with positions yield false and nothing is emitted.
bool ALineItemFragment::ProcessAttribute(StyleGraphContext& context, ARefCounted* element, CacheContainer& out) {
    LineItem* item = InterfaceCast<LineItem>(element);
    if (!item || !item->GetEditableLineBuffer()->HasPositions()) return Emit(element, out);
    return context.drawContext && ProcessLines(context, *item, out);
}

} // namespace QEL::Graphics
