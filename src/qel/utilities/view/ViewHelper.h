#pragma once

#include <qel/platform/objects/worlds/IWorld.h>
#include <qel/toolkit/nodes/ARenderNode.h>

namespace QEL::Devices {
class AVirtualDevice;
class IRenderCamera;
} // namespace QEL::Devices

namespace QEL::Utilities {

using namespace Graphics;

/// Grows `box` by the nodes that the iterator yields, placed by `state`; null does nothing. Billboards are left out.
///
/// With a mask, only nodes that have one of its flags count, or if `include` is false only those that have none.
/// Answers the first status of a node that is not `Realized`.
EBoxStatus GetWorldBox(IWorldIterator* nodes, ADrawContext& context, const TraversalState& state, SBox3& box,
                       NodeFlags mask, bool include);

/// Measures scenes, and fits cameras to them. Holds no state; a world must not change while it is measured.
/// A camera gets new matrices: those it had are not written. One that cannot be fitted is left as it is, with false.
class ViewHelper {
public:
    ViewHelper() = delete;

    /// The box of a world at that time; empty for null. `mask` and `include` are as above.
    static SBox3 GetWorldBox(double time, NodeFlags mask, IWorld* world, bool include);

    /// Grows `box` by the children of the state's node.
    static EBoxStatus GetBoxFromChildren(ADrawContext& context, const TraversalState& state, SBox3& box);

    // These put the near and far planes around something in the world. A `rangeScale` of 1 touches it, and 2 leaves
    // half its depth to spare on each side. For a perspective camera, far over near stays at most `maxRatio`, which
    // must exceed 1, and something wholly behind the eye changes nothing, with true. Something thinner along the view
    // than a perspective can hold counts as flat. Coordinates that are not finite are refused, and so is a perspective
    // camera that would be left with no usable depth between its planes.

    static bool AdjustBoxNearAndFarClippingPlanes(IRenderCamera& camera, const vec3f& min, const vec3f& max,
                                                  float rangeScale, float maxRatio);
    static bool AdjustSphereNearAndFarClippingPlanes(IRenderCamera& camera, const vec3f& center, float radius,
                                                     float rangeScale, float maxRatio);
    static bool AdjustEnclosingSphereNearAndFarClippingPlanes(IRenderCamera& camera, const vec3f& min, const vec3f& max,
                                                              float rangeScale, float maxRatio);

    // These move the camera, which keeps its direction, until the sphere fills the view, and set its planes as above.
    // A perspective camera stands `distanceScale` times as far as it must, which must not be negative; an orthographic
    // one shows `rangeScale` times the sphere.

    static bool AdjustLocationToSeeSphere(IRenderCamera& camera, const vec3f& center, float radius, float distanceScale,
                                          float rangeScale, float maxRatio);
    static bool AdjustLocationToSeeEnclosingSphere(IRenderCamera& camera, const vec3f& min, const vec3f& max,
                                                   float distanceScale, float rangeScale, float maxRatio);

    /// Builds a centred projection of the camera's extent anew, from `range.x` to `range.y`. False, leaving the camera
    /// alone, for a range that is empty or unbounded, whose planes would share one depth in single precision, or in
    /// perspective that starts at the eye or behind it.
    static bool SetRange(IRenderCamera& camera, const vec2f& range);
    /// `box` is in view space. The near plane of a perspective camera only ever moves away.
    static bool FitNearFarToBox(IRenderCamera& camera, const SBox3& box, bool keepFar);
    /// Makes an orthographic camera show just `box`, which is in view space. False when that leaves the view no volume.
    static bool FitToBox(IRenderCamera& camera, const SBox3& box, bool keepAspect);

    /// Mirrors the picture from left to right.
    static void FlipHandedness(IRenderCamera& camera);
    /// For drawing in pixels from the top left corner of a `width` by `height` target, with z from -1 to 1. Any device
    /// takes the same matrices.
    static void RetrieveUnitPerPixelMatrices(mat4f& projection, mat4f& view, float width, float height,
                                             AVirtualDevice& device);
};

} // namespace QEL::Utilities
