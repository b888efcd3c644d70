/*
 * Picks a solid box against point, sphere and cube regions. SelectTest wraps the query in a
 * NodePick, whose Dispatch is handed this node and its region tests. Those take the box about the
 * origin of the node's frame, and answer NotHandled when there is no box.
 */
#include <qel/nodes/solids/BoxNode.h>

#include <qel/nodes/picking/SurfacePick.h>

namespace QEL::Graphics {
namespace {

template <class T>
Box<T> AtOrigin(const Box<T>& box) {
    return {{}, box.Axes(), box.Lengths()};
}

/// The box, centred on the origin, after a matrix. Edge by edge, so that it stays exact when the matrix distorts.
template <class T>
Box<T> Carried(const Box<T>& box, const mat4d& matrix) {
    // The box's own matrix comes first, then the given one. An edge of length 2 under a scale of 3
    // thus yields a unit axis and the length 6.
    const mat4d edges = box.ModelMatrix() * matrix;

    typename Box<T>::AxisArray axes;
    vec3<T> lengths;
    for (int i = 0; i < 3; ++i) {
        // The work is done in double and narrowed to T only here.
        axes[i] = vec3<T>(Normalized(edges.Axis(i)));
        lengths[i] = T(Length(edges.Axis(i)));
    }
    return {vec3<T>(edges.Origin()), axes, lengths};
}

} // namespace

template <class T>
AutoPtr<ChangePacket> BoxNode<T>::NewChangePacket() {
    return Make<BoxChangePacket<T>>(*this);
}

template <class T>
ESelectResult BoxNode<T>::SelectTest(ADrawContext& context, const SelectionContext& selection, TraversalState& state,
                                     IIntersectionList* hits) {
    return NodePick(*this, context, selection, state, hits).Dispatch(*this);
}

template <class T>
ESelectResult BoxNode<T>::PointRegionTest(const PointRegion& region, const NodePick& pick) const {
    const auto* box = this->template ModelAs<Box<T>>();
    return box ? PickAlongRay<T>(AtOrigin(*box), region, pick) : ESelectResult::NotHandled;
}

template <class T>
ESelectResult BoxNode<T>::SphereRegionTest(const SphereRegion& region, const NodePick& pick) const {
    const auto* box = this->template ModelAs<Box<T>>();
    return box ? PickInSphere<T>(AtOrigin(*box), region, pick) : ESelectResult::NotHandled;
}

template <class T>
ESelectResult BoxNode<T>::CubeRegionTest(const CubeRegion& region, const NodePick& pick) const {
    const auto* box = this->template ModelAs<Box<T>>();
    // Three axes and lengths describe a box only while the edges stay perpendicular, which a
    // shearing matrix would not preserve.
    if (!box || !pick.OrthogonalToWorld()) return ESelectResult::NotHandled;
    return PickInVolume(Carried(*box, pick.ToRegion(region)), pick, BoxOfRegion(region));
}

template class BoxNode<float>;
template class BoxNode<double>;

} // namespace QEL::Graphics
