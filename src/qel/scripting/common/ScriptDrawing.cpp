/*
 * Does the target, viewport, clearing and drawing work that scripts ask for. Sizes and rectangles
 * pass through a few small conversions, from fractions to pixels and from float to int, on which
 * the binding and clearing functions build. Nothing is kept here between calls: results go into
 * the device, the draw context, or the renderer or list that was passed in.
 */
#include <qel/scripting/common/ScriptDrawing.h>

#include <qel/platform/devices/cameras/IRenderCamera.h>
#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/device/AFormatConvertor.h>
#include <qel/platform/devices/device/ScopedDeviceState.h>
#include <qel/platform/devices/fragments/ARenderer.h>
#include <qel/platform/devices/meshes/DrawManager.h>
#include <qel/platform/devices/parameters/AParameter.h>
#include <qel/platform/devices/states/RenderStateCache.h>
#include <qel/platform/devices/textures/TextureInstance.h>
#include <qel/toolkit/traversal/TraversalStateList.h>

#include <algorithm>

namespace QEL::Graphics {

ATarget* TargetOf(const AParameter* parameter) {
    return parameter && parameter->Type() == EParameterType::Target ? parameter->AsObject<ATarget>() : nullptr;
}

vec2f SizeOf(const IBaseRaster* raster) {
    return raster ? vec2f(static_cast<float>(raster->Width()), static_cast<float>(raster->Height())) : vec2f();
}

vec2i Truncated(const vec2f& size) {
    constexpr float kLimit = 1 << 30;
    // Casting a float that no int can hold is undefined, so the value is limited to 2^30 either
    // way first. NaN fails the comparison and becomes -2^30.
    const auto truncate = [](float x) { return static_cast<int>(x > -kLimit ? std::min(x, +kLimit) : -kLimit); };
    return {truncate(size.x), truncate(size.y)};
}

vec2i TargetSizeFrom(const AParameter& parameter) {
    // A texture parameter without a texture gives a size of zero, unlike a target parameter
    // without a target, which gives 512 by 512.
    if (parameter.IsTexture()) {
        const auto* texture = parameter.AsObject<TextureInstance>();
        return Truncated(SizeOf(texture ? texture->TheTexture() : nullptr));
    }

    switch (parameter.Type()) {
    case EParameterType::Int: return {parameter.AsInt(), parameter.AsInt()};
    case EParameterType::Float2: return Truncated(parameter.AsFloat2());
    case EParameterType::Target:
        if (const ATarget* target = TargetOf(&parameter)) return {target->Width(), target->Height()};
        return {kAbsentTarget.width, kAbsentTarget.height};
    default: return {};
    }
}

EFormat CompatibleTargetFormat(const AVirtualDevice& device, EFormat format) {
    // The usage has to suit the format, since a depth format is looked up as a depth target and
    // not as a colour target.
    const bool isDepth = AFormatConvertor::FormatsTable(format).isDepth;
    return device.Caps().GetCompatibleFormat(format, isDepth ? ERasterUsage::DepthTarget : ERasterUsage::ColorTarget);
}

_Box2 Rescaled(const _Box2& box, const vec2f& from, const vec2f& to) {
    // Dividing last keeps the edges of the area exact.
    const auto scale = [&](const vec2f& p) {
        // Neither side of `from` may be zero. An edge at 300 in an area 300 wide lands exactly on
        // `to.x`, which multiplying by a rounded ratio would not guarantee.
        return vec2f(static_cast<float>(double{p.x} * to.x / from.x), static_cast<float>(double{p.y} * to.y / from.y));
    };
    return {scale(box.mMin), scale(box.mMax)};
}

_Box2 ScissorBox(const vec4f& rectangle) {
    const _Box2 box(rectangle.x, rectangle.y, rectangle.x + rectangle.z, rectangle.y + rectangle.w);
    const bool isOnTarget = box.mMin.x < 1 && box.mMin.y < 1 && box.mMax.x >= 0 && box.mMax.y >= 0;
    // For example (0.5, 0.5, 1, 1) spans 0.5 to 1.5 and is cut to 0.5 to 1. A width or height of
    // zero or less gives the zero box, which `IgnoresScissorBox` recognises as empty.
    return isOnTarget && box.Width() > 0 && box.Height() > 0 ? box.Intersection(kWholeTarget) : _Box2(0, 0, 0, 0);
}

bool IgnoresScissorBox(const AVirtualDevice& device, const _Box2& box) {
    return device.Configuration().scriptsSetQuadStates && (box.Width() <= 0 || box.Height() <= 0);
}

void BindKeepingViewport(AVirtualDevice& device, const TargetBinding& targets) {
    // Size and viewport must be read before `SetTargets`, after which target 0 is the new one. A
    // viewport from 0 to 400 on a target 800 wide becomes 0 to 200 on one 400 wide. Without a
    // target 0 before or after, there is no share to keep and no viewport is set here.
    const vec2f oldSize = SizeOf(device.Target(0));
    const _Box2 oldViewport = device.Viewport();

    device.SetTargets(targets);
    if (oldSize.x > 0 && device.Target(0)) device.Viewport(Rescaled(oldViewport, oldSize, SizeOf(device.Target(0))));
}

void ClearTargetRegion(AVirtualDevice& device, const _Box2& region, EClearFlags flags, const vec4f& color, float depth,
                       int stencil) {
    const ATarget* target = device.Target(0);
    if (!target) return;

    const _Box2 pixels = InPixels(region, *target);
    const vec2f half(0.5f, 0.5f);
    // Adding a half before truncating rounds to the nearest pixel: on a target 1024 wide, 0.3
    // gives 307.2 and then 307, while 0.7 gives 716.8 and then 717.
    device.ClearRegion(Truncated(pixels.mMin + half), Truncated(pixels.mMax + half), flags, color, stencil, depth);
}

void ActivateCamera(ADrawContext& context, const IRenderCamera* camera) {
    if (camera) return camera->Activate(context);

    context.ViewMatrix(mat4d());
    context.ProjMatrix(mat4d());
}

void DrawScriptQuad(ADrawContext& context, EffectInstance& effect, bool defaultStates) {
    AVirtualDevice& device = *context.VirtualDevice();
    if (!defaultStates || !device.Configuration().scriptsSetQuadStates) {
        DrawManager::DrawScreenQuad(context, effect, defaultStates);
        return;
    }

    // Must stay in scope until the quad is drawn, because the three states applied below are meant
    // for this draw alone.
    const ScopedStates restore(device);
    for (const UString* state : {"BlendOff"_id, "FillNoCullScissor"_id, "ZOff"_id})
        device.States().Acquire(state)->Apply(device);
    DrawManager::DrawScreenQuad(context, effect);
}

void HandOverLODStrategy(const AParameter* global, ARenderer& renderer) {
    // A global without a value leaves the renderer's own strategy in place.
    if (!global || !global->HasValue()) return;
    if (AParameter* strategy = renderer.GetParameter("LOD Strategy"_id)) strategy->CopyValue(*global);
}

bool SortFarToNear(const AParameter* list, const AParameter* camera) {
    auto* states = list ? list->AsObject<TraversalStateList>() : nullptr;
    const auto* view = camera ? camera->AsObject<IRenderCamera>() : nullptr;
    if (!states || !view) return false;

    // Direction and mode are what `Sort` works from, so both are set first. Only the first three
    // components of the column are taken, as a direction needs no offset. The list is changed in
    // place and keeps these settings afterwards.
    states->mSortDirection = view->ViewMatrix()->Column(2).XYZ();
    states->mSortMode = TraversalStateList::ESortMode::ByDepth;
    states->Sort();
    return true;
}

} // namespace QEL::Graphics
