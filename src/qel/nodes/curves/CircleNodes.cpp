/*
 * Picks circles and arcs against the exact curve instead of its sampled vertices. SelectTest wraps
 * the query in a NodePick, which dispatches back to the test for the kind of region; both tests
 * bring the region into the node's frame and measure there against a copy of the model centred at
 * zero.
 */
#include <qel/nodes/curves/CircleNodes.h>

#include <qel/nodes/picking/NodePick.h>
#include <qel/platform/objects/math/Plane.h>
#include <qel/platform/objects/models/curves/Linear.h>
#include <qel/platform/objects/models/surfaces/Sphere.h>

namespace QEL::Graphics {
namespace {

/// The model in the node's frame.
template <class ModelClass>
ModelClass AtOrigin(ModelClass model) {
    // `model` is a copy, so the node's own model keeps its centre.
    model.Center({});
    return model;
}

} // namespace

template <class T, class ModelClass>
ESelectResult CircularNode<T, ModelClass>::SelectTest(ADrawContext& context, const SelectionContext& selection,
                                                      TraversalState& state, IIntersectionList* hits) {
    return NodePick(*this, context, selection, state, hits).Dispatch(*this);
}

template <class T, class ModelClass>
ESelectResult CircularNode<T, ModelClass>::PointRegionTest(const PointRegion& region, const NodePick& pick) const {
    const auto* model = this->template ModelAs<ModelClass>();
    const std::optional<ExactPickRay> local = pick.LocalRay(region);
    if (!model || !local) return ESelectResult::Miss;

    // In double precision: the ray's origin, on the near plane, may lie far from the circle.
    const Ray<double> ray(local->origin, local->direction);
    double t = 0;
    // The plane's constant is 0 because the centre is the origin here. For a circle of radius 2
    // with its normal along z, a ray from (3, 0, 5) along -z gives t = 5, the point (3, 0, 0) and
    // the closest point (2, 0, 0). The negated comparison also turns away a NaN.
    if (!ray.Intersect(Plane<T>(model->Normal(), 0), t) || !(t > 0)) return ESelectResult::Miss;

    vec3<T> closest;
    if (!AtOrigin(*model).ClosestPointTo(vec3<T>(ray.PointAt(t)), closest)) return ESelectResult::Miss;
    return pick.HitIfUnder(region, vec3f(closest));
}

template <class T, class ModelClass>
ESelectResult CircularNode<T, ModelClass>::SphereRegionTest(const SphereRegion& region, const NodePick& pick) const {
    const std::optional<NodePick::Ball> ball = pick.LocalSphere(region);
    // Without a local ball the test gives no verdict, which differs from a miss.
    if (!ball) return ESelectResult::NotHandled;

    const auto* model = this->template ModelAs<ModelClass>();
    if (!model) return ESelectResult::Miss;

    return pick.HitIf(AtOrigin(*model).Intersect(Sphere<T>(vec3<T>(ball->center), T(ball->radius))));
}

template class CircularNode<float, Circle<float>>;
template class CircularNode<double, Circle<double>>;
template class CircularNode<float, CircleArc<float>>;
template class CircularNode<double, CircleArc<double>>;

} // namespace QEL::Graphics
