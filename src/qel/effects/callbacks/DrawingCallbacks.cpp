/*
 * Two script callbacks that change how later items are drawn. The first overrides the context's
 * draw method with one that writes an item's id into the effect and then draws the item by the
 * method it has replaced, which `Execute` has to keep apart from its own two. The second sets the
 * mode of the active scheme and, for depth peeling, the depth texture to read. Both refuse a
 * missing mode with a warning.
 */
#include <qel/effects/callbacks/DrawingCallbacks.h>

#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/effects/EffectInstance.h>
#include <qel/platform/devices/lighting/GraphicScheme.h>
#include <qel/platform/devices/meshes/IRenderGeom.h>
#include <qel/platform/devices/meshes/IRenderItem.h>
#include <qel/platform/devices/system/Sys.h>
#include <qel/platform/devices/textures/SamplerStateCache.h>
#include <qel/platform/devices/textures/TextureInstance.h>
#include <qel/scripting/ScriptInterpreter.h>

namespace QEL::Graphics {

namespace {

enum EColorDraw { ObjectColor = 1, StyleColor = 2 };

std::optional<int> ReadMode(ScriptInterpreter& interpreter, const UString* argument) {
    if (!argument) return std::nullopt;

    // A parameter of that name comes before reading the text itself as a number.
    const AParameter* parameter = interpreter.FindParam(argument);
    return parameter ? parameter->AsInt() : ScriptInterpreter::ConvertInt(argument->Chars());
}

bool Refuse(std::wstring_view warning) {
    Sys::Warning(warning);
    return false;
}

vec4f ColorOfID(std::uint32_t id) {
    // The id 0x0102 gives (2 / 255, 1 / 255, 0, 0).
    const auto channel = [id](int byte) { return static_cast<float>((id >> (8 * byte)) & 0xFF) / 255; };
    return {channel(0), channel(1), channel(2), channel(3)};
}

/// False when there is no effect that takes it.
bool WriteID(EffectInstance* effect, const vec4f& color) {
    const int index = effect ? effect->IndexOf("gObjectID"_id) : -1;
    if (index < 0) return false;

    effect->Values().AsFloat4(index, color);
    return true;
}

bool BeginDepthPeeling(ADrawContext& context, const AParameter* depth) {
    if (!depth) return Refuse(L"OIT: Missing Depth Target Parameter for depth peeling.");

    ATarget* target = depth->AsObject<ATarget>();
    if (!target) return Refuse(L"OIT: Empty Depth Target");

    // Both checks come before the first change, so that a refusal leaves the mode and the texture
    // alone. Point filtering reads a depth as it is stored, not mixed with its neighbours.
    ASamplerState* sampler = context.VirtualDevice()->Samplers().Acquire(ETextureFilter::Point, ETextureAddress::Wrap);
    context.ActiveGraphicScheme()->OITMode(EOITMode::DepthPeeling);
    context.DepthPeelingTexture(Make<TextureInstance>(target, sampler).Get());
    return true;
}

} // namespace

DrawMethodCallback SetDrawCallback::mDid = nullptr;

bool SetDrawCallback::Execute(ScriptInterpreter& interpreter, const UString* modeText, const UString*, const UString*) {
    const std::optional<int> mode = ReadMode(interpreter, modeText);
    if (!mode) return Refuse(L"bad int");

    ADrawContext& context = interpreter.DrawContext();
    if (mode != ObjectColor && mode != StyleColor) {
        // The kept method is cleared as it goes back, so a second call of this kind sets null.
        context.OverrideDrawMethod(std::exchange(mDid, nullptr));
        return true;
    }

    const DrawMethodCallback current = context.OverrideDrawMethod();
    // Going from mode 1 to mode 2 must not keep `SetObjColorDraw`: `DrawItem` would call it, and
    // it `DrawItem`, without end. When X was in place, the modes 1, 2 and 0 in turn leave `mDid`
    // at X, X and null, and X is back in place.
    if (current != SetObjColorDraw && current != SetStyleColorDraw) mDid = current;
    context.OverrideDrawMethod(mode == ObjectColor ? SetObjColorDraw : SetStyleColorDraw);
    return true;
}

void SetDrawCallback::SetObjColorDraw(ADrawContext& context) {
    const IRenderItem* item = context.CurrentItem();
    if (!item) return;

    EffectInstance* effect = context.EffectInst();
    if (WriteID(effect, ColorOfID(static_cast<std::uint32_t>(item->ObjectID())))) {
        const IRenderGeom* geometry = item->RenderGeometry();
        const bool isLineList = geometry && geometry->PrimitiveType() == EPrimitiveType::LineList;
        effect->Values().AsBool(effect->IndexOf("gLineList"_id), isLineList);
    }
    DrawItem(context);
}

void SetDrawCallback::SetStyleColorDraw(ADrawContext& context) {
    const IRenderItem* item = context.CurrentItem();
    if (!item) return;

    // Style 0 gives 0.01 and style 3 gives 0.31, so that style 0 differs from a zero colour. The
    // item is drawn even if the effect does not take the id.
    WriteID(context.EffectInst(), {static_cast<float>(item->StyleID()) / 10 + 0.01f, 0, 0, 0});
    DrawItem(context);
}

// Needs a current item, which both callers have checked. The replaced override goes before the
// item's own method; with neither, nothing is drawn.
void SetDrawCallback::DrawItem(ADrawContext& context) {
    if (const DrawMethodCallback draw = mDid ? mDid : context.CurrentItem()->DrawMethodCB()) draw(context);
}

bool OITCallback::Execute(ScriptInterpreter& interpreter, const UString* modeText, const UString* depth,
                          const UString*) {
    const std::optional<int> number = ReadMode(interpreter, modeText);
    if (!number) return Refuse(L"OIT: Bad OIT mode parameter of OITCallback");

    ADrawContext& context = interpreter.DrawContext();
    switch (const auto mode = static_cast<EOITMode>(*number)) {
    case EOITMode::FirstPass:
    case EOITMode::SecondPass: context.ActiveGraphicScheme()->OITMode(mode); return true;
    case EOITMode::DepthPeeling: return BeginDepthPeeling(context, interpreter.FindParam(depth));
    // A number without a case above also turns the mode off. Only this branch lets go of the
    // peeling depth; the two passes leave it set.
    default:
        context.ActiveGraphicScheme()->OITMode(EOITMode::Off);
        context.DepthPeelingTexture(nullptr);
        return true;
    }
}

} // namespace QEL::Graphics
