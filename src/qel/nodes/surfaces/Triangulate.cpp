#include <qel/nodes/surfaces/Triangulate.h>

#include <qel/nodes/curves/ALineNode.h>
#include <qel/nodes/primitive/PrimitiveBuffers.h>
#include <qel/platform/devices/buffers/VertexBufferBuilder.h>
#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/meshes/IRenderGeom.h>
#include <qel/platform/devices/meshes/RenderItem.h>
#include <qel/toolkit/cache/AttributeLODList.h>

#include <algorithm>
#include <numeric>

namespace QEL::Graphics {
namespace {

/// Twice the area of the smallest ear, in both precisions, for an outline whose box is one unit on its longer side.
/// An outline of another size scales it by the square of that side, so that its shape alone decides.
constexpr float kSmallestEar = 1e-10f;

template <class T>
T SmallestEar(const ListOfPoints3D<T>& outline, std::span<const int> ring) {
    vec2<T> low = outline[ring.front()].XY();
    vec2<T> high = low;
    for (const int index : ring) {
        const vec2<T> point = outline[index].XY();
        low = {std::min(low.x, point.x), std::min(low.y, point.y)};
        high = {std::max(high.x, point.x), std::max(high.y, point.y)};
    }
    const T side = std::max(high.x - low.x, high.y - low.y);
    return T(kSmallestEar) * side * side;
}

/// Twice the signed area of the corner at position v of the ring.
template <class T>
T Corner(const ListOfPoints3D<T>& outline, int u, int v, int w, std::span<const int> ring) {
    const vec2<T> a = outline[ring[u]].XY();
    return Cross(outline[ring[v]].XY() - a, outline[ring[w]].XY() - a);
}

template <class T>
bool IsEar(const ListOfPoints3D<T>& outline, int u, int v, int w, std::span<const int> ring, T smallestEar) {
    const T corner = Corner(outline, u, v, w, ring);
    if (!(corner >= smallestEar && corner > 0)) return false;

    const auto at = [&](int position) { return outline[ring[position]].XY(); };
    for (int other = 0; other < std::ssize(ring); ++other)
        if (other != u && other != v && other != w && Triangulate<T>::InsideTriangle(at(u), at(v), at(w), at(other)))
            return false;
    return true;
}

/// A repeated point, or one on the straight line between its neighbours, adds no area: it goes without a triangle.
/// It is never an ear, and a repeated point would keep its twin's ears from being clipped.
template <class T>
bool IsFlat(const ListOfPoints3D<T>& outline, int u, int v, int w, std::span<const int> ring, T smallestEar) {
    return std::abs(Corner(outline, u, v, w, ring)) < smallestEar || outline[ring[u]].XY() == outline[ring[v]].XY();
}

int SampleCountAt(int lod) {
    constexpr int kFirstMediumLOD = 5;
    constexpr int kFirstFineLOD = 10;
    constexpr int kCoarseCount = 16;

    if (lod < 0 || lod >= kFirstFineLOD) return 4 * kCoarseCount;
    return lod >= kFirstMediumLOD ? 2 * kCoarseCount : kCoarseCount;
}

} // namespace

template <class T>
T Triangulate<T>::Area(const ListOfPoints3D<T>& outline) {
    // About a point of the outline: about a far origin, rounding would decide the sign.
    T twice = 0;
    for (std::size_t i = 2; i < outline.size(); ++i)
        twice += Cross((outline[i - 1] - outline[0]).XY(), (outline[i] - outline[0]).XY());
    return twice / 2;
}

template <class T>
bool Triangulate<T>::InsideTriangle(const vec2<T>& a, const vec2<T>& b, const vec2<T>& c, const vec2<T>& p) {
    return Cross(c - b, p - b) >= 0 && Cross(a - c, p - c) >= 0 && Cross(b - a, p - a) >= 0;
}

template <class T>
bool Triangulate<T>::Snip(const ListOfPoints3D<T>& outline, int u, int v, int w, std::span<const int> ring) {
    return IsEar(outline, u, v, w, ring, SmallestEar(outline, ring));
}

template <class T>
bool Triangulate<T>::Process(const ListOfPoints3D<T>& outline, ListOfPoints3D<T>& triangles) {
    if (outline.size() < 3) return false;

    std::vector<int> ring(outline.size());
    std::iota(ring.begin(), ring.end(), 0);
    if (!(Area(outline) > 0)) std::ranges::reverse(ring);

    const T smallestEar = SmallestEar<T>(outline, ring);
    const std::size_t found = triangles.size();
    int tip = int(ring.size()) - 1;
    for (int rejected = 0; ring.size() > 2;) {
        const int count = int(ring.size());
        const int before = tip % count;
        tip = (before + 1) % count;
        const int after = (tip + 1) % count;

        if (IsEar(outline, before, tip, after, ring, smallestEar)) {
            triangles.insert(triangles.end(), {outline[ring[before]], outline[ring[tip]], outline[ring[after]]});
            ring.erase(ring.begin() + tip);
            rejected = 0;
        } else if (IsFlat(outline, before, tip, after, ring, smallestEar)) {
            ring.erase(ring.begin() + tip);
            rejected = 0;
        } else if (++rejected == 2 * count) {
            return false;
        }
    }
    return triangles.size() > found;
}

template <class T>
AutoPtr<IRenderGeom> Triangulate<T>::Tessellate(const ADrawContext& context, const Curve<T>* curve,
                                                const vec3d& offset) {
    ListOfPoints3D<T> outline;
    if (!curve || !curve->GetSamplePoints(SampleCountAt(context.CurrentLOD()), outline)) return nullptr;
    outline.pop_back();

    // Part of the area is better than none.
    ListOfPoints3D<T> triangles;
    Process(outline, triangles);
    if (triangles.empty()) return nullptr;

    VertexBufferBuilder vertices(EVertexFormat::Position, int(triangles.size()));
    for (const vec3<T>& point : triangles)
        vertices.AddPosition(vec3f(vec3d(point) - offset));
    return PrimitiveBuffers{vertices.ToVertexBuffer(), nullptr, EPrimitiveType::TriangleList}.ToMeshWithinLimits(
        context);
}

template <class T>
bool Triangulate<T>::Tessellate(const ADrawContext& context, const TraversalState& state, ALineNode<T>* node) {
    if (!node) return false;

    const auto mesh = Tessellate(context, node->template ModelAs<Curve<T>>(), node->GeometryOrigin());
    if (!mesh) return false;

    // The item needs no matrix: the walk applies the node's.
    const auto item = Make<RenderItem>(mesh.Get(), node->EffectInst());
    AttributeLODList& cache = *node->AttributeList();
    cache.InvalidateInputData(AttributeLODList::BaseDataID(), nullptr);
    return cache.AddCache(AttributeLODList::BaseDataID(), AttributeLODList::UnstylizedID(), item.Get(),
                          node->RealizationLOD(state));
}

template class Triangulate<float>;
template class Triangulate<double>;

} // namespace QEL::Graphics
