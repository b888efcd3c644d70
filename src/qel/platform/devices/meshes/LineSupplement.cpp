/*
 * Chains loose segments into polylines by looking up which ends lie close together. Joiner first
 * files every finite end under its grid cell, then takes each unused segment and extends it in
 * both directions, picking the straightest free neighbour at each step. A flag for each segment
 * keeps it from being used twice.
 */
#include <qel/platform/devices/meshes/LineSupplement.h>

#include <algorithm>
#include <map>
#include <optional>

namespace QEL::Devices {

namespace {

/// Ends meet when they lie in the same or in adjacent cells of this size: a small share of any pixel.
constexpr double kCellSize = 1e-6;

/// Ends are numbered as the points are, so `end ^ 1` is the other end of the same segment.
class Joiner {
public:
    // The turn limit becomes a least cosine, so 60 degrees demands 0.5 or more. It is capped at
    // 180 because the cosine would rise again beyond that.
    Joiner(std::span<const vec3f> points, float maxTurnDegrees)
        : mPoints(points),
          mMinCosine(std::cos(std::min(maxTurnDegrees, 180.0f) * kPi<double> / 180)),
          mIsTaken(points.size() / 2) {
        // Going by whole segments leaves out an odd last point. Ends that are not finite are not
        // filed, since NaN has no place in the map's order.
        for (std::size_t end = 0; end < 2 * mIsTaken.size(); ++end)
            if (IsFinite(points[end])) mEnds.emplace(CellOf(end), end);
    }

    std::vector<LineSupplement::Polyline> Join() {
        std::vector<LineSupplement::Polyline> polylines;
        for (std::size_t segment = 0; segment < mIsTaken.size(); ++segment) {
            if (mIsTaken[segment]) continue;
            mIsTaken[segment] = true;

            auto& polyline = polylines.emplace_back();
            // The first walk leads away from the segment's first end and is then reversed, so that
            // the second can append from the other end. For AB and BC the walks give A, then B and
            // C. A triangle AB, BC, CA gives A, C, B, reversed to B, C, A, and then B again, which
            // closes it.
            Follow(2 * segment, polyline);
            std::ranges::reverse(polyline);
            Follow(2 * segment + 1, polyline);
        }
        return polylines;
    }

private:
    using Cell = std::pair<double, double>;

    // Cell numbers stay doubles because a coordinate of 5000 already gives a number near 5
    // billion, too large for 32 bits.
    Cell CellOf(std::size_t end) const {
        return {std::floor(mPoints[end].x / kCellSize), std::floor(mPoints[end].y / kCellSize)};
    }

    vec2d DirectionTo(std::size_t end) const { return Normalized(vec2d((mPoints[end] - mPoints[end ^ 1]).XY())); }

    /// Appends the point of `start` and all that continues from it.
    void Follow(std::size_t start, LineSupplement::Polyline& polyline) {
        for (std::optional<std::size_t> end = start; end; end = FarEndOfNext(*end)) {
            // Marked before the next end is sought; the search also finds this very end and must
            // pass over its own segment.
            mIsTaken[*end / 2] = true;
            polyline.push_back(mPoints[*end]);
        }
    }

    std::optional<std::size_t> FarEndOfNext(std::size_t end) const {
        if (!IsFinite(mPoints[end])) return std::nullopt;

        std::optional<std::size_t> best;
        double bestCosine = mMinCosine;
        const auto [column, row] = CellOf(end);
        for (const double x : {column - 1, column, column + 1}) {
            // Cells sort by column and then by row, so the three neighbouring rows of one column
            // form a single range.
            const auto last = mEnds.upper_bound({x, row + 1});
            for (auto meeting = mEnds.lower_bound({x, row - 1}); meeting != last; ++meeting) {
                const std::size_t farEnd = meeting->second ^ 1;
                const double cosine = Dot(DirectionTo(end), DirectionTo(farEnd));
                // The negated comparison also rejects a NaN cosine. Between equally straight
                // candidates the later one wins.
                if (mIsTaken[farEnd / 2] || !(cosine >= bestCosine)) continue;
                best = farEnd;
                bestCosine = cosine;
            }
        }
        return best;
    }

    std::span<const vec3f> mPoints;
    double mMinCosine;
    std::vector<bool> mIsTaken;
    std::multimap<Cell, std::size_t> mEnds;
};

} // namespace

std::vector<LineSupplement::Polyline> LineSupplement::JoinLineListInXYProj(std::span<const vec3f> points,
                                                                           float maxTurnDegrees) {
    return Joiner(points, maxTurnDegrees).Join();
}

} // namespace QEL::Devices
