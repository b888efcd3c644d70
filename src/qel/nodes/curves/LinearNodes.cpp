/*
 * Picks straight curves by their exact line and draws those without an end. The model's direction
 * is used as a line through the node's origin, and the matrix gives it its place. A pick goes
 * through `NodePick`, and the point test then measures that line against the pick ray in the
 * node's own frame. Drawing takes the line through the world matrix, cuts it to the view planes
 * and puts the two ends into a new item.
 */
#include <qel/nodes/curves/LinearNodes.h>

#include <qel/nodes/picking/NodePick.h>
#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/meshes/RenderItem.h>
#include <qel/platform/devices/meshes/SimpleMesh.h>
#include <qel/platform/objects/math/ALocale.h>
#include <qel/stylization/tessellation/LineStrips.h>
#include <qel/toolkit/traversal/TraversalState.h>

namespace QEL::Graphics {
namespace {

/// The model in the node's frame.
template <class T>
LineSegment<T> AtOrigin(const LineSegment<T>& segment) {
    return {{}, segment.Direction()};
}

// Overload resolution prefers the version above for a segment, whose direction also holds its
// length. Rays and lines come here, where only the way counts.
template <class Unbounded>
Unbounded AtOrigin(const Unbounded& line) {
    return {{}, Normalized(line.Direction())};
}

/// The same in double precision.
template <template <class> class Model, class T>
Model<double> ExactlyAtOrigin(const Model<T>& line) {
    return {{}, vec3d(AtOrigin(line).Direction())};
}

/// The ends of what the view holds of a line through the node's origin, in the view's locale.
std::optional<std::array<vec3d, 2>> CutToView(const vec3d& direction, bool isRay, const ADrawContext& context,
                                              const TraversalState& state) {
    // The matrix's origin is where the line starts in the node's locale; the view planes need it
    // in the view's.
    const mat4f& matrix = SharedMatrix::ValuesOf(state.mpWorldMatrix.Get());
    const XLine<double> line(
        ALocaleStrategy::ConvertPoint(vec3d(matrix.Origin()), state.mpLocale, context.ViewLocale()),
        Normalized(TransformVector(direction, matrix)));

    // Distances from the node's origin, as the direction has unit length. With -3 and 5 a line is
    // drawn from -3 to 5 and a ray from 0 to 5; with -5 and -2 a ray lies wholly behind its origin
    // and gives nothing.
    double entry = 0;
    double exit = 0;
    if (!line.Intersect(context.ComputeViewPlanes(), entry, exit) || (isRay && !(exit > 0))) return std::nullopt;

    const std::array ends{line.PointAt(isRay ? 0 : entry), line.PointAt(exit)};
    // An end at infinity or NaN cannot become a vertex.
    return IsFinite(ends[0]) && IsFinite(ends[1]) ? std::optional(ends) : std::nullopt;
}

} // namespace

template <class T, class ModelClass>
ESelectResult LinearNode<T, ModelClass>::SelectTest(ADrawContext& context, const SelectionContext& selection,
                                                    TraversalState& state, IIntersectionList* hits) {
    return NodePick(*this, context, selection, state, hits).Dispatch(*this);
}

template <class T, class ModelClass>
ESelectResult LinearNode<T, ModelClass>::PointRegionTest(const PointRegion& region, const NodePick& pick) const {
    const auto* model = this->template ModelAs<ModelClass>();
    const std::optional<ExactPickRay> ray = pick.LocalRay(region);
    // A zero direction has no unit vector, so it must leave before the line is normalized.
    if (!model || !ray || model->Direction() == vec3<T>()) return ESelectResult::Miss;

    // In double precision: the ray's origin, on the near plane, may lie far from the line.
    const auto line = ExactlyAtOrigin(*model);
    double onLine = 0;
    double onRay = 0;
    if (!line.ClosestPointTo({ray->origin, ray->direction}, onLine, onRay)) return ESelectResult::Miss;
    return pick.HitIfUnder(region, vec3f(line.PointAt(onLine)));
}

template <class T, class ModelClass>
SBox3 UnboundedLineNode<T, ModelClass>::WorldBox() {
    return ModelClass().BoundingBox();
}

template <class T, class ModelClass>
void UnboundedLineNode<T, ModelClass>::RealizeNode(ADrawContext& context, TraversalState& state, IteratorPtr&) {
    // Also when the line now misses: the last piece holds its place in full, and the line may have moved since.
    this->DropBaseData();

    const auto* model = this->template ModelAs<ModelClass>();
    if (!model) return;

    const auto ends = CutToView(vec3d(model->Direction()), std::is_same_v<ModelClass, Ray<T>>, context, state);
    if (!ends) return;

    // The ends already went through the world matrix, so neither the item's matrix nor a parent's
    // may move them again.
    const auto item =
        Make<RenderItem>(LineStripOf<double>(*ends).Get(), this->EffectOrDefault(context), SharedMatrix::Identity());
    item->ClippingPlanes(this->ClippingPlanes());
    item->IgnoreParentTransform(true);
    // Only after the cut, which still reads the node's own locale from the state.
    state.mpLocale = context.ViewLocale();

    this->AddBaseItem(*item);
    this->SetFlags(NodeFlags::Realized);
}

template class LinearNode<float, LineSegment<float>>;
template class LinearNode<double, LineSegment<double>>;
template class LinearNode<float, Ray<float>>;
template class LinearNode<double, Ray<double>>;
template class LinearNode<float, XLine<float>>;
template class LinearNode<double, XLine<double>>;
template class UnboundedLineNode<float, Ray<float>>;
template class UnboundedLineNode<double, Ray<double>>;
template class UnboundedLineNode<float, XLine<float>>;
template class UnboundedLineNode<double, XLine<double>>;

} // namespace QEL::Graphics
