/*
 * Supplies the vertex count of a polyline and the append to a curve list, and instantiates both
 * nodes for float and double.
 */
#include <qel/nodes/curves/CurveNodes.h>

namespace QEL::Graphics {

template <class T>
int PolylineNode<T>::VertexCountOfLOD(int lod) const {
    const auto* polyline = this->template ModelAs<Polyline<T>>();
    return this->RealizedOr(polyline ? polyline->PointCount() : 0, lod);
}

template <class T>
void CurveNode<T>::AddCurve(Curve<T>* curve) {
    auto* list = this->template ModelAs<ListOfCurves<T>>();
    if (!list) return;

    // Read before the append, as the longer list may have another origin.
    const vec3d oldOrigin = this->OriginInMatrix();
    list->Add(curve);
    this->FollowOrigin(oldOrigin);
    this->ClearFlags(NodeFlags::GeometryRealized);
}

template class PolylineNode<float>;
template class PolylineNode<double>;
template class CurveNode<float>;
template class CurveNode<double>;

} // namespace QEL::Graphics
