#pragma once

// What scripts of every language do with targets and the draw context. Scripts give rectangles as fractions of
// target 0, from its top left corner.

#include <qel/platform/devices/device/AVirtualDevice.h>
#include <qel/toolkit/Forward.h>

namespace QEL::Devices {
class AParameter;
class ARenderer;
class IRenderCamera;
} // namespace QEL::Devices

namespace QEL::Graphics {

inline constexpr _Box2 kWholeTarget{0, 0, 1, 1};

/// What a target parameter without a target is taken to be like.
inline constexpr TargetDesc kAbsentTarget{512, 512, EFormat::B8G8R8A8};

/// Null unless `parameter` is a target parameter that holds one.
ATarget* TargetOf(const AParameter* parameter);

/// Zero for null.
vec2f SizeOf(const IBaseRaster* raster);

/// Towards zero. What no int can hold gives a size that no target has.
vec2i Truncated(const vec2f& size);

/// The size that a number, a pair, a target or a texture stands for; zero for anything else.
vec2i TargetSizeFrom(const AParameter& parameter);

/// The nearest format that the device draws into.
EFormat CompatibleTargetFormat(const AVirtualDevice& device, EFormat format);

/// `box`, given in an area of size `from`, in one of size `to`.
_Box2 Rescaled(const _Box2& box, const vec2f& from, const vec2f& to);

/// From fractions of `target` to its pixels.
inline _Box2 InPixels(const _Box2& fractions, const ATarget& target) {
    return Rescaled(fractions, {1, 1}, SizeOf(&target));
}

/// The part of (x, y, width, height) that lies on the target; all zeros when none does.
_Box2 ScissorBox(const vec4f& rectangle);

/// Whether a scissor box is one that the device's configuration says to ignore.
bool IgnoresScissorBox(const AVirtualDevice& device, const _Box2& box);

/// Binds targets so that the viewport covers the same share of target 0 as before.
void BindKeepingViewport(AVirtualDevice& device, const TargetBinding& targets);

/// Clears a region of the bound targets, whose corners go to the nearest pixel. Nothing without a target 0.
void ClearTargetRegion(AVirtualDevice& device, const _Box2& region, EClearFlags flags, const vec4f& color, float depth,
                       int stencil);

/// No camera means identity matrices.
void ActivateCamera(ADrawContext& context, const IRenderCamera* camera);

/// Fills the viewport. `defaultStates` turns blending, depth and culling off meanwhile, and the scissor test on.
void DrawScriptQuad(ADrawContext& context, EffectInstance& effect, bool defaultStates);

/// Gives the renderer's "LOD Strategy" the object that `global` holds, if there are both.
void HandOverLODStrategy(const AParameter* global, ARenderer& renderer);

/// Sorts the `TraversalStateList` in `list` from far to near as the camera in `camera` sees it. False, and no change,
/// when either is missing.
bool SortFarToNear(const AParameter* list, const AParameter* camera);

} // namespace QEL::Graphics
