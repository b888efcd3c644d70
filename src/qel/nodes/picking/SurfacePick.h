#pragma once

// The tests that surfaces and solids share. A `shape` is a model with the named `Intersect` and `ContainedIn`, already
// carried into the frame in which it is tested.

#include <qel/nodes/picking/NodePick.h>
#include <qel/platform/objects/models/curves/Linear.h>
#include <qel/platform/objects/models/surfaces/Sphere.h>

#include <algorithm>
#include <type_traits>
#include <utility>

namespace QEL::Graphics {

/// The pick ray in the shape's precision, and how far along it that starts. In single precision it starts just short
/// of the shape's bounds, since the near plane may lie far away; in double precision on the near plane.
template <class T>
std::pair<Ray<T>, double> RayInPrecision(const ExactPickRay& local, const SBox3& bounds) {
    double skipped = 0;
    if (std::is_same_v<T, float> && !bounds.IsEmpty())
        skipped = std::max(0.0, Dot(bounds.Center() - local.origin, local.direction) - bounds.Radius());
    return {Ray<T>(vec3<T>(local.origin + local.direction * skipped), vec3<T>(local.direction)), skipped};
}

/// A hit where the pick ray enters the solid, given in the node's frame; failing that, where it leaves.
template <class T, class Shape>
ESelectResult PickAlongRay(const Shape& shape, const PointRegion& region, const NodePick& pick) {
    const std::optional<ExactPickRay> local = pick.LocalRay(region);
    if (!local) return ESelectResult::Miss;

    const auto [ray, skipped] = RayInPrecision<T>(*local, std::is_same_v<T, float> ? shape.BoundingBox() : SBox3());
    T enter = 0;
    T leave = 0;
    if (!shape.Intersect(ray, enter, leave)) return ESelectResult::Miss;

    for (const T t : {enter, leave})
        if (t + skipped >= 0 && pick.HitIfInDepth(vec3f(ray.PointAt(t))) == ESelectResult::Hit)
            return ESelectResult::Hit;
    return ESelectResult::Miss;
}

/// A hit if the shape meets the volume or lies within it, as the mode asks. The mode `Enclosed` never hits.
template <class Shape, class... Volume>
ESelectResult PickInVolume(const Shape& shape, const NodePick& pick, const Volume&... volume) {
    const ESelectionMode mode = pick.Selection().mMode;
    return pick.HitIf(mode == ESelectionMode::Crossing
                          ? shape.Intersect(volume...)
                          : mode == ESelectionMode::Inside && shape.ContainedIn(volume...));
}

/// The same for a shape in the node's frame, where the region is still a sphere unless the node's matrix distorts.
template <class T, class Shape>
ESelectResult PickInSphere(const Shape& shape, const SphereRegion& region, const NodePick& pick) {
    const std::optional<NodePick::Ball> ball = pick.LocalSphere(region);
    if (!ball) return ESelectResult::NotHandled;
    return PickInVolume(shape, pick, Sphere<T>(vec3<T>(ball->center), T(ball->radius)));
}

/// In the region's own frame.
inline SBox3 BoxOfRegion(const CubeRegion& region) {
    return {vec3d(region.Min()), vec3d(region.Max())};
}

} // namespace QEL::Graphics
