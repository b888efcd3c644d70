/*
 * Picks cones, cylinders, spheres and tori by their exact shapes. SelectTest hands the node to a
 * NodePick, and the region tests bring shape and region into one frame before they intersect them.
 * Most tests work on a copy of the model moved to the origin of the node's frame, while the
 * sphere's cube and cylinder tests carry the sphere into the region's frame. A test that cannot
 * answer exactly returns NotHandled, which is not a miss.
 */
#include <qel/nodes/solids/RoundNodes.h>

#include <qel/nodes/picking/SurfacePick.h>

namespace QEL::Graphics {
namespace {

/// The node's model in the node's frame; none without a model of that class.
template <class ModelClass>
std::optional<ModelClass> LocalShape(const APrimitiveNode& node) {
    const auto* model = node.ModelAs<ModelClass>();
    if (!model) return std::nullopt;

    // A copy, because the centre is changed below and the node's model must keep its own.
    std::optional<ModelClass> shape(*model);
    // Chosen at compile time: a model that offers BottomCenter gets that point at the origin, any
    // other its centre.
    if constexpr (requires { shape->BottomCenter(); })
        shape->BottomCenter({});
    else
        shape->Center({});
    return shape;
}

/// The node's sphere in the region's frame; none unless it is still a sphere there.
template <class T>
std::optional<Sphere<T>> SphereInRegion(const APrimitiveNode& node, const AVolumeRegion& region, const NodePick& pick) {
    const auto* model = node.ModelAs<Sphere<T>>();
    // Either matrix could turn the sphere into an ellipsoid, so both have to pass.
    if (!model || !pick.OrthogonalToWorld() || !region.Matrix()->Values().IsOrthogonal()) return std::nullopt;

    const mat4d toRegion = pick.ToRegion(region);
    // The sphere sits at the origin of the node's frame, so its new centre is the matrix's origin.
    // One axis is enough for the scale because the checks above rule out unequal ones: a reach of
    // 2 under a scale of 3 becomes a radius of 6.
    return Sphere<T>(vec3<T>(toRegion.Origin()), T(model->Reach() * Length(toRegion.Axis(0))));
}

} // namespace

template <class T, class ModelClass>
ESelectResult TruncatedConeNode<T, ModelClass>::SelectTest(ADrawContext& context, const SelectionContext& selection,
                                                           TraversalState& state, IIntersectionList* hits) {
    // The region tests are not virtual, so Dispatch is given the node by its own class here.
    return NodePick(*this, context, selection, state, hits).Dispatch(*this);
}

template <class T, class ModelClass>
ESelectResult TruncatedConeNode<T, ModelClass>::PointRegionTest(const PointRegion& region, const NodePick& pick) const {
    const auto shape = LocalShape<ModelClass>(*this);
    return shape ? PickAlongRay<T>(*shape, region, pick) : ESelectResult::NotHandled;
}

template <class T, class ModelClass>
ESelectResult TruncatedConeNode<T, ModelClass>::SphereRegionTest(const SphereRegion& region,
                                                                 const NodePick& pick) const {
    const auto shape = LocalShape<ModelClass>(*this);
    return shape ? PickInSphere<T>(*shape, region, pick) : ESelectResult::NotHandled;
}

template <class T>
ESelectResult SphereNode<T>::SelectTest(ADrawContext& context, const SelectionContext& selection, TraversalState& state,
                                        IIntersectionList* hits) {
    return NodePick(*this, context, selection, state, hits).Dispatch(*this);
}

template <class T>
ESelectResult SphereNode<T>::PointRegionTest(const PointRegion& region, const NodePick& pick) const {
    const auto sphere = LocalShape<Sphere<T>>(*this);
    return sphere ? PickAlongRay<T>(*sphere, region, pick) : ESelectResult::NotHandled;
}

template <class T>
ESelectResult SphereNode<T>::SphereRegionTest(const SphereRegion& region, const NodePick& pick) const {
    const auto sphere = LocalShape<Sphere<T>>(*this);
    // Here the region moves into the node's frame, the reverse of the cube and cylinder tests.
    // When it has no ball there, the test gives up.
    const std::optional<NodePick::Ball> ball = pick.LocalSphere(region);
    if (!sphere || !ball) return ESelectResult::NotHandled;

    return pick.HitIf(sphere->Intersect(Sphere<T>(vec3<T>(ball->center), T(ball->radius))));
}

template <class T>
ESelectResult SphereNode<T>::CubeRegionTest(const CubeRegion& region, const NodePick& pick) const {
    const auto sphere = SphereInRegion<T>(*this, region, pick);
    // Since the sphere is already in the region's frame, the region can be given as a plain box.
    return sphere ? PickInVolume(*sphere, pick, BoxOfRegion(region)) : ESelectResult::NotHandled;
}

template <class T>
ESelectResult SphereNode<T>::CylinderRegionTest(const CylinderRegion& region, const NodePick& pick) const {
    const auto sphere = SphereInRegion<T>(*this, region, pick);
    // The volume is described by radius and height, hence the halving: a diameter of 10 gives a
    // radius of 5.
    return sphere ? PickInVolume(*sphere, pick, T(region.Diameter() / 2), T(region.Height()))
                  : ESelectResult::NotHandled;
}

template <class T>
ESelectResult TorusNode<T>::SelectTest(ADrawContext& context, const SelectionContext& selection, TraversalState& state,
                                       IIntersectionList* hits) {
    return NodePick(*this, context, selection, state, hits).Dispatch(*this);
}

template <class T>
ESelectResult TorusNode<T>::SphereRegionTest(const SphereRegion& region, const NodePick& pick) const {
    const auto torus = LocalShape<Torus<T>>(*this);
    return torus ? PickInSphere<T>(*torus, region, pick) : ESelectResult::NotHandled;
}

// The member templates are defined in this source, so other sources can link only the combinations
// listed here. ConeNode and CylinderNode add nothing but inline constructors and need no line of
// their own.
template class TruncatedConeNode<float, Cone<float>>;
template class TruncatedConeNode<double, Cone<double>>;
template class TruncatedConeNode<float, Cylinder<float>>;
template class TruncatedConeNode<double, Cylinder<double>>;
template class SphereNode<float>;
template class SphereNode<double>;
template class TorusNode<float>;
template class TorusNode<double>;

} // namespace QEL::Graphics
