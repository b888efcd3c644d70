#pragma once

#include <qel/platform/devices/cameras/IRenderCamera.h>
#include <qel/platform/devices/device/targets/IBaseRaster.h>
#include <qel/platform/devices/lighting/LightInstance.h>
#include <qel/platform/objects/worlds/IWorld.h>
#include <qel/toolkit/Forward.h>

namespace QEL::Devices {
class AVirtualDevice;
}

namespace QEL::Utilities {

using namespace Graphics;

/// How many floats a texel of a shadow map holds: one, two or four.
enum class ShadowType : int { Depth = 0, TwoMoments = 1, FourChannels = 2 };

/// What a shadow map is to cover. A cube map covers all directions whatever this says.
enum class ShadowFit : int { Scene = 0, View = 1 };

/// Shadow-map work for a host, outside any graph. Holds no state.
class ShadowHelper {
public:
    static constexpr unsigned kSmallestMap = 16;

    ShadowHelper() = delete;

    /// A cube texture for a point light, which takes `Depth` only, and a target for a spot or directional one. Null for
    /// any other request, and with a warning when the device cannot make it.
    static AutoPtr<IBaseRaster> CreateShadowMap(AVirtualDevice& device, ShadowType type, ELightType lightType,
                                                unsigned size);

    /// Draws the shadow casters of `world`, which `box` encloses, into the cube map of a point light, and makes the
    /// light cast shadows from it; for a photometric light, the light that stands in for it. Both sides of a caster
    /// cast, so a light inside a closed caster lights nothing beyond it. The map reaches the farthest side of `box`
    /// that the light sees, or its range if that is nearer; it sees nothing nearer than a thousandth of that reach, and
    /// its depths are biased by a thousandth of the distances it spans, so a box far larger than the casters about the
    /// light (that of a wide floor) loses their shadows, which the box of those casters keeps. False for any other
    /// light, type or map. The device's targets and states stay as they were.
    static bool UpdateShadowMap(AVirtualDevice& device, IBaseRaster& shadowMap, IWorld& world, LightInstance& light,
                                IRenderCamera& camera, const SBox3& box, const SBox3& secondBox, ShadowType type,
                                ShadowFit fit);

    /// Cuts the view's `range` of distances (if that is empty, the range of `second`) into a slice for each camera, and
    /// makes each a copy of `light` that sees its slice and is deep enough for both boxes. A perspective light keeps
    /// its frame. `splits` gets the slices' boundaries, one more than there are cameras. False, and no change, for an
    /// empty box or list, a null camera, or a reversed range.
    static bool FitLight(const IRenderCamera& light, const IRenderCamera& view, const SBox3& first, const SBox3& second,
                         CameraList& cameras, float* splits, const vec2f& range);
    /// The same with one slice, in place.
    static bool FitLight(IRenderCamera& light, const IRenderCamera& view, const SBox3& first, const SBox3& second,
                         const vec2f& range);
};

/// The camera that sees `range` far through a cube face around the light, upside down unless `upright`. Null for a face
/// that there is not, or for a range that leaves no depth between the planes (zero, infinite or NaN).
AutoPtr<IRenderCamera> GetPointLightCamera(int face, const LightInstance& light, float range, bool upright);

} // namespace QEL::Utilities
