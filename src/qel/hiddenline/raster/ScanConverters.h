// Which pixels of a raster a triangle or a segment covers. Both are given in unit space, where x and y run from 0 to 1
// across the raster, and a pixel stands for its centre.
#pragma once

#include <qel/hiddenline/raster/Lanes.h>
#include <qel/hiddenline/raster/Mathematics.h>
#include <qel/platform/objects/math/Vector.h>
#include <qel/platform/objects/support/FunctionRef.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <tuple>
#include <utility>

namespace QEL::Graphics {

/// The pixels of a raster in unit space.
class RasterGrid {
public:
    RasterGrid(int width, int height) : mLast(width - 1, height - 1), mPixelSize(1.0f / width, 1.0f / height) {}

    vec2f CenterOf(int x, int y) const { return {(x + 0.5f) * mPixelSize.x, (y + 0.5f) * mPixelSize.y}; }

protected:
    /// In unit space.
    const vec2f& PixelSize() const { return mPixelSize; }
    /// The columns (axis 0) or rows (axis 1) from which, and up to which, to scan for a coordinate.
    int PixelBelow(float unit, int axis) const { return Clamped(std::floor(unit * mLast[axis]), axis); }
    int PixelAbove(float unit, int axis) const { return Clamped(std::ceil(unit * mLast[axis]), axis); }

private:
    int Clamped(float pixel, int axis) const;

    vec2i mLast;
    vec2f mPixelSize;
};

class MeshScanConverter : public RasterGrid {
public:
    /// A pixel, and the weights that the triangle's second and third corners have there.
    using PointCallback = Objects::FunctionRef<void(int x, int y, float weight1, float weight2)>;
    /// The size of the rectangle that is about to be scanned.
    using TriangleCallback = Objects::FunctionRef<void(int columns, int rows)>;

    /// The rectangle of pixels that the scan of a triangle visits.
    struct Bounds {
        vec2i first;
        vec2i last;
    };

    using RasterGrid::RasterGrid;

    /// Reports the pixels in the triangle or on its border, for either winding, and answers their number.
    int scanTriangle(const vec2f& p0, const vec2f& p1, const vec2f& p2, TriangleCallback onTriangle,
                     PointCallback onPoint) const;

    /// False for a triangle that reaches no pixel's range, or whose corners are not all finite.
    bool BoundsOf(const vec2f& p0, const vec2f& p1, const vec2f& p2, Bounds& bounds) const;
    /// As `scanTriangle`, for the rows from `firstRow` to `lastRow` of `bounds` alone. Each row is scanned on its own,
    /// so that a scan in bands of rows reports what a whole scan does.
    template <class OnPoint>
    int ScanRows(const vec2f& p0, const vec2f& p1, const vec2f& p2, const Bounds& bounds, int firstRow, int lastRow,
                 const OnPoint& onPoint) const;

    /// The pixels of a row that a run spans.
    static constexpr int kRunLength = 16;
    /// Consecutive pixels of one row, of which those from `first` to `last` are in the triangle.
    struct Run {
        /// A multiple of `kRunLength`.
        int x;
        int y;
        int first;
        int last;
        /// Of the corners `p1` and `p2`, for each pixel of the run; only those of the lanes from `FirstLaneOf` to
        /// `last` are set, and only those of the pixels in the triangle mean anything.
        std::array<float, kRunLength> weights1;
        std::array<float, kRunLength> weights2;
    };
    /// The first of the run's vector lanes that holds a pixel in the triangle.
    static int FirstLaneOf(const Run& run) { return run.first / Lanes::kCount * Lanes::kCount; }
    /// As `ScanRows`, for the runs that hold the pixels of each row, in order from the left. A caller may then work
    /// on a run's pixels together, and over vector lanes.
    template <class OnRun>
    int ScanRuns(const vec2f& p0, const vec2f& p1, const vec2f& p2, const Bounds& bounds, int firstRow, int lastRow,
                 const OnRun& onRun) const;

    struct Row;
    /// As `ScanRows`, for the stretch of pixels in the triangle of each row, whose weights the caller finds where it
    /// needs them.
    template <class Floats = Lanes::Floats, class OnRow>
    int ScanStretches(const vec2f& p0, const vec2f& p1, const vec2f& p2, const Bounds& bounds, int firstRow,
                      int lastRow, const OnRow& onRow) const;
};

class LineScanConverter : public RasterGrid {
public:
    /// A pixel, the parameter from 0 to 1 of its foot on the segment, and whether the scan began at the segment's end.
    using Callback = Objects::FunctionRef<void(int x, int y, double t, bool backwards)>;

    using RasterGrid::RasterGrid;

    /// Reports one pixel for each column, or for a steep segment each row, in ascending order, and answers their
    /// number. Both ends are rounded outward.
    int scanLine(const vec2f& start, const vec2f& end, Callback onPixel) const;
    /// As `scanLine`, reporting only the pixels from `firstRow` to `lastRow`, and answering the number of all.
    template <class OnPixel>
    int ScanRows(const vec2f& start, const vec2f& end, int firstRow, int lastRow, const OnPixel& onPixel) const;
    /// The first and the last row that `scanLine` reports.
    vec2i RowsOf(const vec2f& start, const vec2f& end) const;

private:
    /// The pixels at which the scan starts and ends.
    std::pair<vec2i, vec2i> EndsOf(const vec2f& start, const vec2f& end) const {
        vec2i from;
        vec2i to;
        for (const int axis : {0, 1}) {
            const bool ascends = end[axis] > start[axis];
            from[axis] = ascends ? PixelBelow(start[axis], axis) : PixelAbove(start[axis], axis);
            to[axis] = ascends ? PixelAbove(end[axis], axis) : PixelBelow(end[axis], axis);
        }
        return {from, to};
    }
};

namespace ScanDetail {

// As in the lanes' helpers: code of eight lanes is always inlined into the function built for them.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

/// Measures from the lower of its ends, so that two triangles which share it round alike and leave no gap.
class Side {
public:
    Side(const vec2f& from, const vec2f& to) : mFrom(from), mTo(to) {
        if (std::tie(from.y, from.x) <= std::tie(to.y, to.x)) return;
        std::swap(mFrom, mTo);
        mSign = -1;
    }

    float AreaWith(const vec2f& point) const { return mSign * Mathematics::leftOfSegment(point, mFrom, mTo); }

    /// `AreaWith` in two steps, for the points of one row: the share of the row, and then the point's.
    float RowShare(float y) const { return (mTo.x - mFrom.x) * (y - mFrom.y); }
    float AreaWith(float rowShare, float x) const { return mSign * (rowShare + (x - mFrom.x) * (mFrom.y - mTo.y)); }
    /// The same, for several points of one row at once.
    template <class Lanes>
    [[gnu::always_inline]] Lanes AreasWith(float rowShare, const Lanes& x) const {
        return mSign * (rowShare + (x - mFrom.x) * (mFrom.y - mTo.y));
    }

    /// Along a row, `AreaWith` never falls (1), never rises (-1), or stays (0). Each of its steps rounds in the same
    /// direction as the exact value moves, so this holds of the rounded areas too.
    int SlopeAlongRow() const {
        const float drop = mFrom.y - mTo.y;
        if (drop == 0) return 0;
        return (drop > 0) == (mSign > 0) ? 1 : -1;
    }
    /// The terms of `AreasWith` that stay the same along a row.
    float FromX() const { return mFrom.x; }
    float Drop() const { return mFrom.y - mTo.y; }
    float Sign() const { return mSign; }

private:
    vec2f mFrom;
    vec2f mTo;
    float mSign = 1;
};

/// The first integer in [lo, hi] at which `isTrue` holds, or hi + 1. `isTrue` is false and then true over the range;
/// the search starts at the guess, and costs little when the guess is near.
template <class Predicate>
int FirstWhere(int lo, int hi, int guess, const Predicate& isTrue) {
    if (lo > hi) return lo;
    int below = lo - 1; // false, or before the range
    int above = hi + 1; // true, or after it
    guess = std::clamp(guess, lo, hi);
    if (isTrue(guess)) {
        above = guess;
        for (int step = 1; above - step > below; step *= 2) {
            if (!isTrue(above - step)) {
                below = above - step;
                break;
            }
            above -= step;
        }
    } else {
        below = guess;
        for (int step = 1; below + step < above; step *= 2) {
            if (isTrue(below + step)) {
                above = below + step;
                break;
            }
            below += step;
        }
    }
    while (above - below > 1) {
        const int middle = below + (above - below) / 2;
        (isTrue(middle) ? above : below) = middle;
    }
    return above;
}

/// Plots the pixels from `from` to `to` that lie in the rows from `firstRow` to `lastRow`, and answers the number of
/// all.
template <class Plot>
int bresenhams(vec2i from, vec2i to, int firstRow, int lastRow, const Plot& plot) {
    const int along = std::abs(to.y - from.y) > std::abs(to.x - from.x) ? 1 : 0;
    const int across = 1 - along;
    const bool backwards = from[along] > to[along];
    if (backwards) std::swap(from, to);

    const vec2i extent = Abs(to - from);
    const int step = to[across] > from[across] ? 1 : -1;
    const int count = extent[along] + 1;
    // The pixels of those rows come from one stretch of steps, and the walk starts at the first of them: after k
    // steps it has moved across floor((2 k e + E) / 2 E) times, e and E being the extents across and along.
    const std::int64_t alongExtent = extent[along];
    const std::int64_t acrossExtent = extent[across];
    const auto movesAfter = [&](std::int64_t steps) {
        return alongExtent == 0 ? 0 : (2 * steps * acrossExtent + alongExtent) / (2 * alongExtent);
    };
    std::int64_t firstStep = 0;
    std::int64_t lastStep = alongExtent;
    if (std::min(from.y, to.y) >= firstRow && std::max(from.y, to.y) <= lastRow) {
        // All of it.
    } else if (along == 1) {
        firstStep = std::max<std::int64_t>(firstStep, std::int64_t(firstRow) - from.y);
        lastStep = std::min<std::int64_t>(lastStep, std::int64_t(lastRow) - from.y);
    } else if (acrossExtent == 0) {
        if (from.y < firstRow || from.y > lastRow) return count;
    } else {
        // The first step that has moved across at least `fewest` times, and the last that has moved at most `most`.
        const std::int64_t fewest =
            std::max<std::int64_t>(0, step > 0 ? std::int64_t(firstRow) - from.y : from.y - std::int64_t(lastRow));
        const std::int64_t most = step > 0 ? std::int64_t(lastRow) - from.y : from.y - std::int64_t(firstRow);
        if (most < fewest) return count;
        const std::int64_t twice = 2 * acrossExtent;
        firstStep = std::max<std::int64_t>(0, ((2 * fewest - 1) * alongExtent + twice - 1) / twice);
        lastStep = std::min(lastStep, ((2 * most + 1) * alongExtent - 1) / twice);
    }
    if (firstStep > lastStep) return count;

    const std::int64_t moves = movesAfter(firstStep);
    std::int64_t error = firstStep * acrossExtent - moves * alongExtent;
    vec2i pixel = from;
    pixel[along] += static_cast<int>(firstStep);
    pixel[across] += step * static_cast<int>(moves);
    for (std::int64_t at = firstStep; at <= lastStep; ++at, ++pixel[along]) {
        plot(pixel, backwards);
        error += acrossExtent;
        if (alongExtent <= 2 * error) {
            pixel[across] += step;
            error -= alongExtent;
        }
    }
    return count;
}

/// Pixels of one row, from `first` to `last`; empty when `last` is smaller.
struct Stretch {
    bool IsEmpty() const { return first > last; }

    int first;
    int last;
};

/// Finds which pixels of each row of its bounds a triangle covers. A pixel is in the triangle when its three areas are
/// all at least 0, or all at most 0, and of its row only the first stretch of such pixels from the left counts.
class TriangleRows {
public:
    TriangleRows(const std::array<vec2f, 3>& corners, int firstColumn, int lastColumn, float pixelWidth)
        : mOpposite{Side(corners[1], corners[2]), Side(corners[2], corners[0]), Side(corners[0], corners[1])},
          mFirstColumn(firstColumn),
          mLastColumn(lastColumn),
          mPixelWidth(pixelWidth) {
        for (int side = 0; side < 3; ++side) {
            const Side& opposite = mOpposite[side];
            mSlopes[side] = opposite.SlopeAlongRow();
            if (mSlopes[side] == 0) continue;
            // Along a row the exact area is zero at x = from.x - share / drop: in columns, an offset less the share
            // times a factor.
            mZeroFactors[side] = 1 / (double(opposite.Drop()) * pixelWidth);
            mZeroOffsets[side] = double(opposite.FromX()) / pixelWidth - 0.5;
        }
    }

    std::array<float, 3> SharesOf(float centerY) const {
        return {mOpposite[0].RowShare(centerY), mOpposite[1].RowShare(centerY), mOpposite[2].RowShare(centerY)};
    }

    /// Testing pixels as many lanes at a time as `Floats` has, where it tests them.
    template <class Floats = Lanes::Floats>
    [[gnu::always_inline]] Stretch InsideOf(const std::array<float, 3>& shares) const {
        return mLastColumn - mFirstColumn < kWidestTested<Floats> ? Tested<Floats>(shares) : Searched(shares);
    }

    const std::array<Side, 3>& Sides() const { return mOpposite; }
    float PixelWidth() const { return mPixelWidth; }

private:
    /// Across a few pixels, testing each costs less than the search; across more, the more lanes there are.
    template <class Floats>
    static constexpr int kWidestTested = Lanes::CountOf<Floats> > 4 ? 56 : 32;

    float AreaAt(int side, float share, int column) const {
        return mOpposite[side].AreasWith(share, (static_cast<float>(column) + 0.5f) * mPixelWidth);
    }

    /// Along a row each area never falls or never rises, so each condition holds on one stretch of the row, which a
    /// search finds from where the exact area is zero. The pixels so found, and no others, pass the test of each.
    Stretch Searched(const std::array<float, 3>& shares) const {
        const int lo = mFirstColumn;
        const int hi = mLastColumn;
        Stretch atLeast{lo, hi};
        Stretch atMost{lo, hi};
        const auto narrow = [](Stretch& stretch, int first, int last) {
            stretch.first = std::max(stretch.first, first);
            stretch.last = std::min(stretch.last, last);
        };
        for (int side = 0; side < 3; ++side) {
            const auto area = [&](int x) { return AreaAt(side, shares[side], x); };
            const int slope = mSlopes[side];
            if (slope == 0) {
                const float constant = area(lo);
                if (!(constant >= 0)) atLeast.last = lo - 1;
                if (!(constant <= 0)) atMost.last = lo - 1;
                continue;
            }
            // Only a start: the search finds the same from anywhere, only later from farther away.
            const double zero = mZeroOffsets[side] - shares[side] * mZeroFactors[side];
            const int guess = zero > lo ? static_cast<int>(std::min(zero, double(hi) + 1)) : lo - 1;
            if (slope > 0) {
                const int nonNegative = FirstWhere(lo, hi, guess, [&](int x) { return area(x) >= 0; });
                const int positive = FirstWhere(lo, hi, nonNegative, [&](int x) { return area(x) > 0; });
                narrow(atLeast, nonNegative, hi);
                narrow(atMost, lo, positive - 1);
            } else {
                const int negative = FirstWhere(lo, hi, guess, [&](int x) { return area(x) < 0; });
                const int nonPositive = FirstWhere(lo, hi, guess, [&](int x) { return area(x) <= 0; });
                narrow(atLeast, lo, negative - 1);
                narrow(atMost, nonPositive, hi);
            }
        }
        // The first stretch inside, from the left.
        if (atLeast.IsEmpty()) return atMost;
        if (atMost.IsEmpty()) return atLeast;
        if (atMost.first < atLeast.first) std::swap(atLeast, atMost);
        if (atMost.first <= atLeast.last + 1) atLeast.last = std::max(atLeast.last, atMost.last);
        return atLeast;
    }

    /// Each pixel, as many at a time as `Floats` has lanes, into a mask of the pixels inside, whose first stretch of
    /// ones is found at once.
    template <class Floats>
    [[gnu::always_inline]] Stretch Tested(const std::array<float, 3>& shares) const {
        using Lanes::Splat;
        constexpr int kLanes = Lanes::CountOf<Floats>;
        static_assert(kWidestTested<Floats> <= 64 - kLanes);
        const Floats pixelWidth = Splat<Floats>(mPixelWidth);
        // Whole numbers and halves this small add up exactly, so a column plus these is the pixel's centre.
        const Floats halves =
            Splat<Floats>(0.5f) + __builtin_convertvector(Lanes::Ascending<Lanes::WordsOf<Floats>>(0), Floats);
        const int firstLane = mFirstColumn / kLanes * kLanes;
        std::uint64_t inside = 0;
        for (int lane = firstLane; lane <= mLastColumn; lane += kLanes) {
            const Floats centers = (Splat<Floats>(static_cast<float>(lane)) + halves) * pixelWidth;
            const Floats a = mOpposite[0].AreasWith(shares[0], centers);
            const Floats b = mOpposite[1].AreasWith(shares[1], centers);
            const Floats c = mOpposite[2].AreasWith(shares[2], centers);
            const auto isInside = ((a >= 0.0f) & (b >= 0.0f) & (c >= 0.0f)) | ((a <= 0.0f) & (b <= 0.0f) & (c <= 0.0f));
            inside |= std::uint64_t(Lanes::BitsOf(isInside)) << (lane - firstLane);
        }
        // Only the columns of the bounds.
        const int skipped = mFirstColumn - firstLane;
        const int width = mLastColumn - mFirstColumn + 1;
        inside = (inside >> skipped) & ((std::uint64_t(1) << width) - 1);
        if (inside == 0) return {0, -1};
        const int start = std::countr_zero(inside);
        const int length = std::countr_one(inside >> start);
        return {mFirstColumn + start, mFirstColumn + start + length - 1};
    }

    std::array<Side, 3> mOpposite;
    int mFirstColumn;
    int mLastColumn;
    float mPixelWidth;
    /// Of each side along a row, and where it has a slope, what finds the column of its exact zero.
    std::array<int, 3> mSlopes{};
    std::array<double, 3> mZeroFactors{};
    std::array<double, 3> mZeroOffsets{};
};

/// The weights of the second and third corners at the pixels of one row of a triangle, as many lanes at a time as
/// `Floats` has, with the arithmetic of `Side::AreasWith` for one pixel at a time.
template <class Floats>
class RowWeights {
public:
    [[gnu::always_inline]] RowWeights(const TriangleRows& rows, const std::array<float, 3>& shares)
        : mPixelWidth(Lanes::Splat<Floats>(rows.PixelWidth())),
          // Whole numbers and halves this small add up exactly, so a column plus these is the pixel's centre.
          mHalves(Lanes::Splat<Floats>(0.5f) +
                  __builtin_convertvector(Lanes::Ascending<Lanes::WordsOf<Floats>>(0), Floats)) {
        for (int side = 0; side < 3; ++side) {
            const Side& opposite = rows.Sides()[side];
            mShares[side] = Lanes::Splat<Floats>(shares[side]);
            mFromX[side] = Lanes::Splat<Floats>(opposite.FromX());
            mDrops[side] = Lanes::Splat<Floats>(opposite.Drop());
            mSigns[side] = Lanes::Splat<Floats>(opposite.Sign());
        }
    }

    /// Of the pixels from `column` on, one in each lane. The three areas of a pixel inside have one sign, so its
    /// weights stay between 0 and 1 however small the triangle is. No lane divides by zero.
    [[gnu::always_inline]] std::pair<Floats, Floats> At(int column) const {
        using Lanes::Select;
        using Lanes::Splat;
        const Floats centers = (Splat<Floats>(static_cast<float>(column)) + mHalves) * mPixelWidth;
        std::array<Floats, 3> areas;
        for (int side = 0; side < 3; ++side)
            areas[side] = mSigns[side] * (mShares[side] + (centers - mFromX[side]) * mDrops[side]);
        const auto& [a, b, c] = areas;
        const Floats area = a + b + c;
        const auto isFlat = area == 0.0f;
        const Floats divisor = Select(isFlat, Splat<Floats>(1.0f), area);
        const Floats third = Splat<Floats>(1.0f / 3);
        return {Select(isFlat, third, b / divisor), Select(isFlat, third, c / divisor)};
    }

private:
    std::array<Floats, 3> mShares;
    std::array<Floats, 3> mFromX;
    std::array<Floats, 3> mDrops;
    std::array<Floats, 3> mSigns;
    Floats mPixelWidth;
    Floats mHalves;
};

#pragma GCC diagnostic pop

} // namespace ScanDetail

/// The pixels of one row of a triangle.
struct MeshScanConverter::Row {
    /// Of the weights of the row's pixels, as many lanes at a time as `Floats` has; only those of the pixels in the
    /// triangle mean anything.
    template <class Floats>
    [[gnu::always_inline]] ScanDetail::RowWeights<Floats> Weights() const {
        return {*rows, shares};
    }

    const ScanDetail::TriangleRows* rows;
    std::array<float, 3> shares;
    int y;
    /// Those in the triangle; never an empty stretch.
    int first;
    int last;
};

template <class OnPixel>
int LineScanConverter::ScanRows(const vec2f& start, const vec2f& end, int firstRow, int lastRow,
                                const OnPixel& onPixel) const {
    const auto [from, to] = EndsOf(start, end);
    const HLR::ParamLine line{{vec2d(start), 0}, {vec2d(end), 0}};
    return ScanDetail::bresenhams(from, to, firstRow, lastRow, [&](const vec2i& pixel, bool backwards) {
        if (pixel.y < firstRow || pixel.y > lastRow) return;
        const double t = Mathematics::projectParam({vec2d(CenterOf(pixel.x, pixel.y)), 0}, line);
        onPixel(pixel.x, pixel.y, static_cast<float>(std::clamp(t, 0.0, 1.0)), backwards);
    });
}

inline vec2i LineScanConverter::RowsOf(const vec2f& start, const vec2f& end) const {
    const auto [from, to] = EndsOf(start, end);
    return {std::min(from.y, to.y), std::max(from.y, to.y)};
}

template <class OnPoint>
int MeshScanConverter::ScanRows(const vec2f& p0, const vec2f& p1, const vec2f& p2, const Bounds& bounds, int firstRow,
                                int lastRow, const OnPoint& onPoint) const {
    return ScanRuns(p0, p1, p2, bounds, firstRow, lastRow, [&](const Run& run) {
        for (int i = run.first; i <= run.last; ++i)
            onPoint(run.x + i, run.y, run.weights1[i], run.weights2[i]);
    });
}

template <class Floats, class OnRow>
[[gnu::always_inline]] inline int MeshScanConverter::ScanStretches(const vec2f& p0, const vec2f& p1, const vec2f& p2,
                                                                   const Bounds& bounds, int firstRow, int lastRow,
                                                                   const OnRow& onRow) const {
    const ScanDetail::TriangleRows rows({p0, p1, p2}, bounds.first.x, bounds.last.x, PixelSize().x);
    int samples = 0;
    Row row{&rows, {}, 0, 0, -1};
    for (row.y = std::max(firstRow, bounds.first.y); row.y <= std::min(lastRow, bounds.last.y); ++row.y) {
        row.shares = rows.SharesOf(CenterOf(0, row.y).y);
        const ScanDetail::Stretch inside = rows.InsideOf<Floats>(row.shares);
        if (inside.IsEmpty()) continue;

        row.first = inside.first;
        row.last = inside.last;
        onRow(std::as_const(row));
        samples += inside.last - inside.first + 1;
    }
    return samples;
}

template <class OnRun>
int MeshScanConverter::ScanRuns(const vec2f& p0, const vec2f& p1, const vec2f& p2, const Bounds& bounds, int firstRow,
                                int lastRow, const OnRun& onRun) const {
    static_assert(kRunLength % Lanes::kCount == 0);
    Run run;
    return ScanStretches(p0, p1, p2, bounds, firstRow, lastRow, [&](const Row& row) {
        const auto weights = row.Weights<Lanes::Floats>();
        run.y = row.y;
        // The weights of a run's pixels are found together, over vector lanes, with the arithmetic of one pixel at a
        // time.
        for (run.x = row.first / kRunLength * kRunLength; run.x <= row.last; run.x += kRunLength) {
            run.first = std::max(row.first - run.x, 0);
            run.last = std::min(row.last - run.x, kRunLength - 1);
            for (int lane = FirstLaneOf(run); lane <= run.last; lane += Lanes::kCount) {
                const auto [weights1, weights2] = weights.At(run.x + lane);
                Lanes::Store(&run.weights1[lane], weights1);
                Lanes::Store(&run.weights2[lane], weights2);
            }
            onRun(std::as_const(run));
        }
    });
}

} // namespace QEL::Graphics
