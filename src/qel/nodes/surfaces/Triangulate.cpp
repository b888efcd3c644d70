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

/// Twice the area of the smallest ear, in both precisions.
constexpr float kSmallestEar = 1e-10f;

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
    const auto at = [&](int position) { return outline[ring[position]].XY(); };
    const vec2<T> a = at(u);
    const vec2<T> b = at(v);
    const vec2<T> c = at(w);
    if (Cross(b - a, c - a) < kSmallestEar) return false;

    for (int other = 0; other < std::ssize(ring); ++other)
        if (other != u && other != v && other != w && InsideTriangle(a, b, c, at(other))) return false;
    return true;
}

template <class T>
bool Triangulate<T>::Process(const ListOfPoints3D<T>& outline, ListOfPoints3D<T>& triangles) {
    if (outline.size() < 3) return false;

    std::vector<int> ring(outline.size());
    std::iota(ring.begin(), ring.end(), 0);
    if (!(Area(outline) > 0)) std::ranges::reverse(ring);

    int tip = int(ring.size()) - 1;
    for (int rejected = 0; ring.size() > 2;) {
        const int count = int(ring.size());
        const int before = tip % count;
        tip = (before + 1) % count;
        const int after = (tip + 1) % count;

        if (Snip(outline, before, tip, after, ring)) {
            triangles.insert(triangles.end(), {outline[ring[before]], outline[ring[tip]], outline[ring[after]]});
            ring.erase(ring.begin() + tip);
            rejected = 0;
        } else if (++rejected == 2 * count) {
            return false;
        }
    }
    return true;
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
