/*
 * Walks along each contour and has the renderer draw its pieces in order: a start cap or a join,
 * the body, and after the last segment an end cap or the closing join. Segments without length
 * become dots. The direction of the latest segment is carried along, since a join needs both the
 * one before and the one after. If mappings are wanted, the vertices added on the way are recorded
 * in ranges with the source that they came from.
 */
#include <qel/stylization/renderers/LineWalk.h>

#include <qel/platform/devices/buffers/VertexBufferBuilder.h>
#include <qel/platform/devices/picking/LineMappings.h>

namespace QEL::Graphics {

using namespace Symbols;

namespace {

// Compares x and y only, so a segment that merely rises in z is a dot.
bool Coincide(const vec3d& a, const vec3d& b) {
    constexpr double kTolerance = 0.00001;
    return std::abs(a.x - b.x) < kTolerance && std::abs(a.y - b.y) < kTolerance;
}

vec2d DirectionOf(const vec3d& from, const vec3d& to) {
    return Normalized((to - from).XY());
}

/// The way the lines run past the dot at a place: between the nearest other points before and after its two, in
/// whatever contour they lie.
vec2d DirectionPast(std::span<const vec3d> points, int place) {
    const vec3d& dot = points[place];
    const auto nearestOther = [&](int from, int step) {
        // The dot takes up `place` and `place + 1`, so the searches start just outside them. For
        // (0, 0), (5, 0), (5, 0), (5, 8) and place 1, the direction runs from (0, 0) to (5, 8). If
        // one side has no other point, the dot stands in for it; if both have none, the result is
        // up.
        for (int i = from; i >= 0 && i < int(points.size()); i += step)
            if (points[i].XY() != dot.XY()) return points[i];
        return dot;
    };
    const vec2d direction = DirectionOf(nearestOther(place - 1, -1), nearestOther(place + 2, 1));
    return direction == vec2d() ? vec2d(0, 1) : direction;
}

class ContourWalk {
public:
    // Members are initialized in the order of their declaration, so `mPoints` must stay declared
    // before `mIsClosed`, which reads it.
    ContourWalk(const GeometryRenderer& renderer, const LinePen& pen, const LineBuffer& lines, int contour,
                LineMappings* mappings)
        : mRenderer(renderer),
          mPen(pen),
          mLines(lines),
          mContour(contour),
          mMappings(mappings),
          mPoints(lines.Contour(contour)),
          mIsClosed(Coincide(mPoints.front(), mPoints.back())),
          mFirstUnmapped(pen.vertices.VertexCount()) {}

    void Run() {
        for (int segment = 0; segment <= LastSegment(); ++segment) {
            if (Coincide(mPoints[segment], mPoints[segment + 1]))
                DrawDot(segment);
            else
                DrawSegment(segment);

            // Without segment sources, one record after the last segment covers the whole contour.
            if (mMappings && (mLines.HasSegmentSources() || segment == LastSegment())) Map(segment);
        }
    }

private:
    // It is -1 for a single point, for which `Run` then draws nothing.
    int LastSegment() const { return int(mPoints.size()) - 2; }

    /// Whether the pen splits bodies, and a cap, or a join that turns, is drawn at that end of the segment.
    bool EndsInFan(int segment, bool atStart) const {
        if (!mPen.splitsAtFans) return false;
        const bool atJoin = mIsClosed || (atStart ? segment > 0 : segment < LastSegment());
        if (!atJoin) return (atStart ? mPen.stroke.startCap : mPen.stroke.endCap) != SE_LineCap::None;
        if (mPen.stroke.join == SE_LineJoin::None) return false;

        // The neighbour wraps around in a closed contour: with segments 0 to 3, the start of 0
        // looks at 3 and the end of 3 at 0. Equal directions make no join, so the edge needs no
        // split.
        const int other =
            atStart ? (segment > 0 ? segment - 1 : LastSegment()) : (segment < LastSegment() ? segment + 1 : 0);
        const auto direction = [&](int at) { return DirectionOf(mPoints[at], mPoints[at + 1]); };
        return direction(other) != direction(segment);
    }

    vec2d Offset() const { return mDirection * mPen.halfWidth; }

    void DrawDot(int segment) {
        // A lone segment may be shorter than the tolerance and still have a direction, which is
        // then preferred to that of the surroundings.
        mDirection = LastSegment() == 0 ? DirectionOf(mPoints[0], mPoints[1]) : vec2d();
        if (mDirection == vec2d()) mDirection = DirectionPast(mLines.Points(), mLines.ContourStart(mContour) + segment);
        if (segment == 0) mFirstDirection = mDirection;

        mRenderer.DrawPointSymbol(mPen, mPoints[segment], Offset());
    }

    void DrawSegment(int segment) {
        const vec3d& from = mPoints[segment];
        const vec3d& to = mPoints[segment + 1];
        // Takes the previous direction out before the new one replaces it. `Offset()` reads
        // `mDirection`, so this must precede the drawing.
        const vec2d directionIn = std::exchange(mDirection, DirectionOf(from, to));

        if (segment > 0)
            mRenderer.DrawLineJoin(mPen, from, directionIn, mDirection);
        else if (mIsClosed)
            mFirstDirection = mDirection;
        else
            mRenderer.DrawLineCap(mPen, from, Offset(), true);

        mRenderer.DrawLineBody(mPen, from, to, Offset(), EndsInFan(segment, true), EndsInFan(segment, false));

        if (segment < LastSegment()) return;
        // A closed contour got no start cap; the join back to the first segment completes it here.
        if (mIsClosed)
            mRenderer.DrawLineJoin(mPen, to, mDirection, mFirstDirection);
        else
            mRenderer.DrawLineCap(mPen, to, -Offset(), false);
    }

    /// Records the vertices that were drawn since the last record.
    void Map(int segment) {
        // In a buffer with both kinds of sources, segment 0 goes by the contour's. A join is
        // recorded with the segment that it leads into, the closing one with the last.
        const bool bySegment = mLines.HasSegmentSources() && (segment > 0 || !mLines.HasContourSources());
        const SourceIndices source =
            bySegment ? mLines.SegmentSource(mContour, segment) : mLines.ContourSource(mContour);

        // Ranges include their last vertex: with 0 unmapped and 10 vertices present, the record is
        // 0 to 9, and the next starts at 10.
        const std::uint32_t first = std::exchange(mFirstUnmapped, mPen.vertices.VertexCount());
        mMappings->mRecords.push_back({first, mFirstUnmapped - 1, source.start, source.end, source.lineID});
    }

    const GeometryRenderer& mRenderer;
    const LinePen& mPen;
    const LineBuffer& mLines;
    const int mContour;
    LineMappings* const mMappings;
    const std::span<const vec3d> mPoints;
    const bool mIsClosed;

    // Starts at the builder's count, as earlier contours may have filled it already.
    std::uint32_t mFirstUnmapped;
    // Of segment 0, kept for the closing join.
    vec2d mFirstDirection;
    vec2d mDirection; ///< Of the latest segment.
};

} // namespace

void WidenLines(const GeometryRenderer& renderer, const LinePen& pen, const LineBuffer& lines, LineMappings* mappings) {
    // A new walk for each contour, so no direction carries over from the one before.
    for (int contour = 0; contour < lines.ContourCount(); ++contour)
        ContourWalk(renderer, pen, lines, contour, mappings).Run();
}

} // namespace QEL::Graphics
