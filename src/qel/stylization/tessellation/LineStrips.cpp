/*
 * Narrows the points to single precision, appends them in order to a vertex buffer with positions
 * alone, and wraps that in a mesh without indices.
 */
#include <qel/stylization/tessellation/LineStrips.h>

#include <qel/platform/devices/buffers/VertexBufferBuilder.h>

namespace QEL::Graphics {

using namespace Devices;

template <class T>
AutoPtr<SimpleMesh> LineStripOf(std::span<const vec3<T>> points, bool closed) {
    if (points.size() < 2) return nullptr;

    // The one extra place is for the repeated first point of a closed strip.
    VertexBufferBuilder vertices(EVertexFormat::Position, int(points.size()) + 1);
    for (const vec3<T>& point : points)
        vertices.AddPosition(vec3f(point));
    if (closed && points.size() > 2) vertices.AddPosition(vec3f(points.front()));

    return Make<SimpleMesh>(EPrimitiveType::LineStrip, vertices.ToVertexBuffer());
}

template AutoPtr<SimpleMesh> LineStripOf(std::span<const vec3f>, bool);
template AutoPtr<SimpleMesh> LineStripOf(std::span<const vec3d>, bool);

} // namespace QEL::Graphics
