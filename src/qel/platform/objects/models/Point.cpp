/*
 * Turns the positions of a point set into vertices relative to the context's origin, in either
 * precision.
 */
#include <qel/platform/objects/models/Point.h>

#include <qel/platform/objects/models/APrimitiveContext.h>
#include <qel/platform/objects/models/IBufferBuilder.h>

namespace QEL::Objects {

template <class T>
bool PointSet<T>::SamplePoints(IVertexBufferBuilder& vertices, IIndexBufferBuilder&, const ListOfInts&,
                               const APrimitiveContext& context) const {
    // The builder may already hold vertices, so success is judged by growth: false when no
    // position was finite.
    const int before = vertices.VertexCount();
    for (const vec3<T>& point : Positions())
        if (IsFinite(point)) vertices.AddPosition(vec3f(vec3d(point) - context.Origin()));
    return vertices.VertexCount() > before;
}

template class PointSet<float>;
template class PointSet<double>;

} // namespace QEL::Objects
