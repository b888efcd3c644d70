/*
 * Measures a contour into vertices whose distances strictly increase, then answers where a
 * distance falls, where offset lines meet and where the line turns sharply. A path and its splits
 * are views of one vertex array, which must outlive them, and splits keep the distances of the
 * whole line.
 */
#include <qel/platform/symbols/LinePath.h>

#include <algorithm>

namespace QEL::Symbols {

vec3d PathVertex::Side() const {
    const vec2d side = Normalized(Perpendicular(direction.XY()));
    return side == vec2d() ? vec3d(0, 1, 0) : vec3d(side, 0);
}

SE_Matrix PathVertex::FrameAt(double along) const {
    return SE_Matrix::FromAxes(direction, Side(), Cross(direction, Side()), PointAt(along));
}

std::vector<PathVertex> MeasureContour(const SE_ApplyContext& context, int contour) {
    const LineBuffer& lines = context.lines;
    const std::span<const vec3d> points = lines.Contour(contour);
    const auto sourceOf = [&](int segment) {
        return lines.HasSegmentSources() ? lines.SegmentSource(contour, segment) : lines.ContourSource(contour);
    };

    std::vector<PathVertex> path;
    for (int i = 0; i < int(points.size()); ++i) {
        const vec3d point = context.renderer.TransformPoint(points[i]);
        if (!IsFinite(point)) continue;
        if (path.empty()) {
            path.push_back({.point = point, .source = sourceOf(i)});
            continue;
        }

        PathVertex& last = path.back();
        const vec3d step = point - last.point;
        const double length = context.parameter.screenSpace ? Length(step.XY()) : Length(step);
        // Drops repeated points and steps too short to change the sum; written as a negation, it
        // drops NaN too. The division by the length relies on this.
        if (!(last.distance + length > last.distance)) continue;

        // In screen space a step of (3, 4, 12) has length 5 and direction (0.6, 0.8, 2.4), so a
        // direction need not be a unit vector.
        last.direction = step / length;
        last.source = sourceOf(i - 1);
        path.push_back({point, last.distance + length, last.direction, last.source});
    }
    return path;
}

int LinePath::SegmentAt(double along) const {
    // The last vertex starts no segment and is left out. With vertices at 0, 5 and 9, a distance
    // of 5 or 20 gives segment 1, and -1 gives segment 0.
    const auto starts = mVertices.first(mVertices.size() - 1);
    const auto after = std::ranges::upper_bound(starts, along, {}, &PathVertex::distance);
    return std::max(int(after - starts.begin()) - 1, 0);
}

vec3d LinePath::CornerPoint(int vertex, double across) const {
    // The sum of the sides over 1 + cos reaches the meeting point, which runs away as the line doubles back.
    constexpr double kLeastDivisor = 0.25;
    const vec3d before = mVertices[vertex - 1].Side();
    const vec3d after = mVertices[vertex].Side();
    return mVertices[vertex].point + (before + after) * (across / std::max(1 + Dot(before, after), kLeastDivisor));
}

std::vector<LinePath> LinePath::SplitAtCorners(double radians) const {
    std::vector<LinePath> runs;
    std::size_t first = 0;
    for (std::size_t i = 1; i + 1 < mVertices.size(); ++i) {
        const double cosine = Dot(Normalized(mVertices[i - 1].direction), Normalized(mVertices[i].direction));
        if (cosine >= std::cos(radians)) continue;

        // The corner vertex ends this run and starts the next. As an end it still holds the
        // direction after the corner, which SegmentAt never picks in a run of two or more
        // vertices.
        runs.emplace_back(mVertices.subspan(first, i - first + 1));
        first = i;
    }
    runs.emplace_back(mVertices.subspan(first));
    return runs;
}

} // namespace QEL::Symbols
