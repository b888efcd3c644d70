// The sausages and ribbons of StylizationEngine. "Left" and "right" are meant with y up.

#include <qel/platform/devices/buffers/IndexBufferBuilder.h>
#include <qel/platform/devices/buffers/VertexBufferBuilder.h>
#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/meshes/RenderItem.h>
#include <qel/platform/devices/meshes/SimpleMesh.h>
#include <qel/stylization/engine/StylizationEngine.h>

#include <algorithm>
#include <optional>

namespace QEL::Graphics {
namespace {

/// Adds vertices to the builders, and on `Close` the triangles that fan out from the first of them.
template <class T>
class TexturedFan {
public:
    TexturedFan(VertexBufferBuilder& vertices, IndexBufferBuilder& indices, T depth = 0,
                const mat3<T>* uvMatrix = nullptr)
        : mVertices(vertices), mIndices(indices), mDepth(depth), mUVMatrix(uvMatrix), mBase(vertices.VertexCount()) {}
    explicit TexturedFan(const Sausage<T>& sausage)
        : TexturedFan(sausage.vertices, sausage.indices, sausage.depth, sausage.uvMatrix) {}

    void Add(const vec2<T>& point, T u, T v) {
        const vec3<T> uv(u, v, 1);
        const vec2<T> mapped = mUVMatrix ? vec2<T>(Dot(mUVMatrix->Row(0), uv), Dot(mUVMatrix->Row(1), uv)) : uv.XY();
        mVertices.AddPosition(vec3f(vec3<T>(point, mDepth)));
        mVertices.TexCoord2D(0, vec2f(mapped));
    }

    void Close(bool reversed) {
        for (int second = mBase + 1; second + 1 < mVertices.VertexCount(); ++second)
            mIndices.AddTriangle(mBase, second + reversed, second + !reversed);
    }

private:
    VertexBufferBuilder& mVertices;
    IndexBufferBuilder& mIndices;
    T mDepth;
    const mat3<T>* mUVMatrix;
    int mBase;
};

// The v of a sausage's edges and centre line.
constexpr float kRightV = 0;
constexpr float kCenterV = 0.5f;
constexpr float kLeftV = 1;

/// The u that a unit of length gains on the outer edge of a segment, which half the arc of a joint lengthens.
template <class T>
T OuterURate(const StrokeSegment<T>& segment, T arcLength) {
    return (segment.uTo - segment.uFrom) / (segment.length + arcLength);
}

template <class T>
TrimmedPolyline<T> InPixels(const ADrawContext& context, const ListOfPoints3D<T>& points, const SharedMatrix* matrix,
                            bool screenSpace) {
    if (screenSpace) return StylizationEngine::TrimPolyline(context, nullptr, points);

    const mat4f toClip = ADevMatrix::Multiply(SharedMatrix::ValuesOf(matrix), *context.ViewProjMatrix());
    return StylizationEngine::TrimPolyline(context, &toClip, points);
}

/// An item that draws at their pixels the triangles that `fill(vertices, indices)` makes; null if it makes none.
template <class Fill>
AutoPtr<IRenderItem> ScreenItem(const ADrawContext& context, EffectInstance* effect, const Fill& fill) {
    VertexBufferBuilder vertices(EVertexFormat::PositionTexCoord);
    IndexBufferBuilder indices;
    fill(vertices, indices);
    if (vertices.VertexCount() == 0) return nullptr;

    const auto mesh =
        Make<SimpleMesh>(EPrimitiveType::TriangleList, vertices.ToVertexBuffer(), indices.ToIndexBuffer());
    const auto item = Make<RenderItem>(mesh.Get(), effect, StylizationEngine::ScreenToWorldMatrix(context).Get());
    item->IgnoreParentTransform(true);
    return item;
}

ListOfPoints3D<float> PointsOf(const SimpleMesh& mesh) {
    ListOfPoints3D<float> points;
    StylizationEngine::SimpleMeshToPointList(points, mesh);
    return points;
}

/// Whether the nib's end at +half lies to the right of the segment.
template <class T>
bool RibbonNibIsRight(const StrokeSegment<T>& segment, const vec2f& nib) {
    return Cross(vec2<T>(nib), segment.direction) > 0;
}

/// A corner at the end of a ribbon's segment, moved in to where its inner edge meets the edge of the next segment that
/// starts across from that corner, at `u`.
template <class T>
struct RibbonCut {
    bool atNibEnd; ///< The corner at `to + half`, else that at `to - half`.
    vec2<T> point;
    T along = 0; ///< From the start corner of its edge.
    float u = 0;
};

/// Where the turn after a segment passes over the nib's direction the edges cross, and the inner one ends there; where
/// the line nearly turns back the edges cross outside the two segments, and the whole nib is swept.
template <class T>
std::optional<RibbonCut<T>> RibbonCutAtEnd(const StrokeSegment<T>& segment, const vec2f& nib, const vec2<T>& half) {
    const auto isLeftOf = [&](const vec2<T>& direction) { return Cross(vec2<T>(nib), direction) < 0; };
    if (isLeftOf(segment.direction) == isLeftOf(segment.nextDirection) || segment.EndsStraight()) return std::nullopt;

    const bool atNibEnd = RibbonNibIsRight(segment, nib) != (segment.Turn() > 0);
    const vec2<T> offset = atNibEnd ? half : -half;
    const vec2<T> start = segment.from + offset;
    const vec2<T> crossing = segment.Meeting(start, segment.to - offset);
    const T along = Dot(crossing - start, segment.direction);
    const T alongNext = Dot(crossing - (segment.to - offset), segment.nextDirection);
    if (!(along >= 0 && along <= segment.length && alongNext >= 0 && alongNext <= segment.nextLength))
        return std::nullopt;
    return RibbonCut<T>{atNibEnd, crossing, along,
                        segment.uFrom + (segment.uTo - segment.uFrom) * float(along / segment.length)};
}

} // namespace

template <class T>
void StylizationEngine::TessellateSausageBody(Sausage<T>& sausage, const StrokeSegment<T>& segment) {
    const T halfWidth = sausage.width / 2;
    const vec2<T> left = Perpendicular(segment.direction) * halfWidth;
    T& halfTurn = sausage.halfTurn;
    TexturedFan<T> fan(sausage);

    // From right to left across the start: the outer corner's u lies behind the second half of the joint's arc.
    const T startArc = halfWidth * std::abs(halfTurn);
    const T outerStart = segment.uFrom + OuterURate(segment, startArc) * startArc;
    fan.Add(halfTurn > 0 ? sausage.innerPoint : segment.from - left, halfTurn < 0 ? outerStart : segment.uFrom,
            kRightV);
    if (halfTurn != 0) fan.Add(segment.from, segment.uFrom, kCenterV);
    fan.Add(halfTurn < 0 ? sausage.innerPoint : segment.from + left, halfTurn > 0 ? outerStart : segment.uFrom, kLeftV);

    halfTurn = 0;
    std::optional<vec2<T>> nextInnerCorner;
    if (!segment.EndsStraight()) {
        const T toInside = segment.Turn() > 0 ? 1 : -1;
        const vec2<T> nextLeft = Perpendicular(segment.nextDirection) * halfWidth;
        halfTurn = -toInside * std::acos(std::clamp<T>(Dot(segment.direction, segment.nextDirection), -1, 1)) / 2;
        const vec2<T> innerStart = segment.from + left * toInside;
        sausage.innerPoint = segment.Meeting(innerStart, segment.to + nextLeft * toInside);
        // Where the line nearly turns back the inner edges meet beyond one of the two segments, and a band drawn to
        // that point would stick out of the stroke; where a segment is shorter than the inner corner that the other
        // band leaves to it, the corner is left out; and where the turn is slight, rounding can put the meeting past
        // the joint. Both bands then end square at the joint, and overlap.
        const T meetsBefore = segment.length - Dot(sausage.innerPoint - innerStart, segment.direction);
        const T cornerReach = halfWidth * std::abs(segment.Turn());
        if (!(meetsBefore >= 0 && std::max(meetsBefore, cornerReach) <= std::min(segment.length, segment.nextLength))) {
            sausage.innerPoint = segment.to + left * toInside;
            nextInnerCorner = segment.to + nextLeft * toInside;
        }
    }

    // And back across the end.
    const T outerEnd = segment.uFrom + OuterURate(segment, halfWidth * std::abs(halfTurn)) * segment.length;
    fan.Add(halfTurn < 0 ? sausage.innerPoint : segment.to + left, halfTurn > 0 ? outerEnd : segment.uTo, kLeftV);
    if (halfTurn != 0) fan.Add(segment.to, segment.uTo, kCenterV);
    fan.Add(halfTurn > 0 ? sausage.innerPoint : segment.to - left, halfTurn < 0 ? outerEnd : segment.uTo, kRightV);
    fan.Close(sausage.flip);
    if (nextInnerCorner) sausage.innerPoint = *nextInnerCorner;
}

template <class T>
void StylizationEngine::TessellateSausageJoin(const Sausage<T>& sausage, const StrokeSegment<T>& before,
                                              const StrokeSegment<T>& after) {
    const T halfWidth = sausage.width / 2;
    const T halfAngle = std::abs(sausage.halfTurn);
    if (!(std::min(before.length, after.length) >= std::abs(std::tan(halfAngle / 2) * halfWidth))) return;

    constexpr float kFewestSteps = 4;
    constexpr float kMostSteps = 36;
    const float stepsPerHalfCircle = std::trunc(4 * std::sqrt(std::abs(sausage.width) / 2));
    const T step = T(kPi<double> / std::clamp(stepsPerHalfCircle, kFewestSteps, kMostSteps));
    const int steps = int(halfAngle / step);

    const bool arcIsLeft = sausage.halfTurn > 0;
    const T toOutside = arcIsLeft ? halfWidth : -halfWidth;
    const T v = arcIsLeft ? kLeftV : kRightV;
    const vec2<T> joint = before.to;
    const auto onArc = [&](T angle) {
        return joint + Perpendicular(before.direction) * (toOutside * std::cos(angle)) +
               before.direction * (halfWidth * std::sin(angle));
    };
    const T rateBefore = OuterURate(before, halfWidth * halfAngle);
    const T rateAfter = OuterURate(after, halfWidth * halfAngle);

    TexturedFan<T> fan(sausage);
    fan.Add(joint, before.uTo, kCenterV);
    for (int i = 0; i <= steps; ++i)
        fan.Add(onArc(i * step), before.uFrom + rateBefore * (before.length + halfWidth * i * step), v);
    for (int i = 0; i <= steps; ++i)
        fan.Add(onArc(halfAngle + i * step), before.uTo + rateAfter * halfWidth * i * step, v);
    fan.Add(joint + Perpendicular(after.direction) * toOutside, before.uTo + rateAfter * halfWidth * halfAngle, v);
    fan.Close(sausage.flip == arcIsLeft);
}

template <class T>
bool StylizationEngine::TessellateSausage(const ADrawContext& context, VertexBufferBuilder& vertices,
                                          IndexBufferBuilder& indices, const ListOfPoints3D<T>& points,
                                          const SharedMatrix* matrix, float width, bool screenSpace,
                                          const mat3<T>* uvMatrix) {
    const TrimmedPolyline<T> line = InPixels(context, points, matrix, screenSpace);
    Sausage<T> sausage{vertices, indices, width, CheckFlipOrientation(context), uvMatrix};
    for (int i = 0; i < line.SegmentCount(); ++i) {
        if (i > 0) TessellateSausageJoin(sausage, line.Segment(i - 1), line.Segment(i));
        TessellateSausageBody(sausage, line.Segment(i));
    }
    return line.SegmentCount() > 0;
}

template <class T>
AutoPtr<IRenderItem> StylizationEngine::TessellateSausage(const ADrawContext& context, const ListOfPoints3D<T>& points,
                                                          const SharedMatrix* matrix, EffectInstance* effect,
                                                          float width, bool screenSpace) {
    return ScreenItem(context, effect, [&](VertexBufferBuilder& vertices, IndexBufferBuilder& indices) {
        TessellateSausage(context, vertices, indices, points, matrix, width, screenSpace);
    });
}

AutoPtr<IRenderItem> StylizationEngine::TessellateSausage(const ADrawContext& context, const SimpleMesh& mesh,
                                                          const SharedMatrix* matrix, EffectInstance* effect,
                                                          float width) {
    return TessellateSausage(context, PointsOf(mesh), matrix, effect, width, false);
}

template <class T>
void StylizationEngine::TessellateRibbonBody(const StrokeSegment<T>& segment, float width, const vec2f& nib,
                                             VertexBufferBuilder& vertices, IndexBufferBuilder& indices,
                                             const StrokeSegment<T>* previous) {
    const vec2<T> half(nib * (width / 2));
    const bool nibIsRight = RibbonNibIsRight(segment, nib);
    const std::optional<RibbonCut<T>> cut = RibbonCutAtEnd(segment, nib, half);
    // The previous segment's cut corner lies on one of this one's edges, which is split there: a corner that met the
    // edge between its ends would leave the pixels along it to the rounding of two different edges.
    const std::optional<RibbonCut<T>> cutBefore = previous ? RibbonCutAtEnd(*previous, nib, half) : std::nullopt;
    // A cut of the previous corner at `to - half` lies on the edge from `from + half`, and one at `to + half` on the
    // other. Where this segment's own end cuts that edge short of the corner, as after a short segment between two
    // sharp turns, the body ends before the corner and the edge is not split: the split would fold the body over.
    const bool onNibEdge = cutBefore && !cutBefore->atNibEnd;
    const vec2<T> splitEdgeStart = segment.from + (onNibEdge ? half : -half);
    const T splitAlong = cutBefore ? Dot(cutBefore->point - splitEdgeStart, segment.direction) : 0;
    const T keptLength = cut && cut->atNibEnd == onNibEdge ? cut->along : segment.length;
    const bool splits = cutBefore && splitAlong < keptLength;
    const bool splitsNibEdge = splits && onNibEdge;

    TexturedFan<T> fan(vertices, indices);
    const auto addCorner = [&](bool atNibEnd, bool isRight) {
        if (cut && cut->atNibEnd == atNibEnd) return fan.Add(cut->point, cut->u, isRight);
        fan.Add(segment.to + (atNibEnd ? half : -half), segment.uTo, isRight);
    };
    // Its u runs along the split edge from that edge's start corner, as the u of a cut corner does.
    const auto addSplit = [&](bool isRight) {
        fan.Add(cutBefore->point, segment.uFrom + (segment.uTo - segment.uFrom) * float(splitAlong / segment.length),
                isRight);
    };
    // Corners in one turn round the quadrilateral; the fan starts at the corner of the edge that is not split.
    if (!splitsNibEdge) fan.Add(segment.from + half, segment.uFrom, nibIsRight);
    fan.Add(segment.from - half, segment.uFrom, !nibIsRight);
    if (splits && !splitsNibEdge) addSplit(!nibIsRight);
    addCorner(false, !nibIsRight);
    addCorner(true, nibIsRight);
    if (splitsNibEdge) {
        addSplit(nibIsRight);
        fan.Add(segment.from + half, segment.uFrom, nibIsRight);
    }
    fan.Close(!nibIsRight);
}

template <class T>
AutoPtr<IRenderItem> StylizationEngine::TessellateRibbon(const ADrawContext& context, const ListOfPoints3D<T>& points,
                                                         const SharedMatrix* matrix, EffectInstance* effect,
                                                         float width, float nibAngle, bool screenSpace) {
    const TrimmedPolyline<T> line = InPixels(context, points, matrix, screenSpace);
    const vec2f nib(std::cos(nibAngle), -std::sin(nibAngle));
    return ScreenItem(context, effect, [&](VertexBufferBuilder& vertices, IndexBufferBuilder& indices) {
        for (int i = 0; i < line.SegmentCount(); ++i) {
            const std::optional<StrokeSegment<T>> previous = i > 0 ? std::optional(line.Segment(i - 1)) : std::nullopt;
            TessellateRibbonBody(line.Segment(i), width, nib, vertices, indices, previous ? &*previous : nullptr);
        }
    });
}

AutoPtr<IRenderItem> StylizationEngine::TessellateRibbon(const ADrawContext& context, const SimpleMesh& mesh,
                                                         const SharedMatrix* matrix, EffectInstance* effect,
                                                         float width, float nibAngle) {
    return TessellateRibbon(context, PointsOf(mesh), matrix, effect, width, nibAngle, false);
}

#define QEL_INSTANTIATE_STROKES(T)                                                                                     \
    template void StylizationEngine::TessellateSausageBody(Sausage<T>&, const StrokeSegment<T>&);                      \
    template void StylizationEngine::TessellateSausageJoin(const Sausage<T>&, const StrokeSegment<T>&,                 \
                                                           const StrokeSegment<T>&);                                   \
    template bool StylizationEngine::TessellateSausage(const ADrawContext&, VertexBufferBuilder&, IndexBufferBuilder&, \
                                                       const ListOfPoints3D<T>&, const SharedMatrix*, float, bool,     \
                                                       const mat3<T>*);                                                \
    template AutoPtr<IRenderItem> StylizationEngine::TessellateSausage(                                                \
        const ADrawContext&, const ListOfPoints3D<T>&, const SharedMatrix*, EffectInstance*, float, bool);             \
    template void StylizationEngine::TessellateRibbonBody(const StrokeSegment<T>&, float, const vec2f&,                \
                                                          VertexBufferBuilder&, IndexBufferBuilder&,                   \
                                                          const StrokeSegment<T>*);                                    \
    template AutoPtr<IRenderItem> StylizationEngine::TessellateRibbon(                                                 \
        const ADrawContext&, const ListOfPoints3D<T>&, const SharedMatrix*, EffectInstance*, float, float, bool)

QEL_INSTANTIATE_STROKES(float);
QEL_INSTANTIATE_STROKES(double);

} // namespace QEL::Graphics
