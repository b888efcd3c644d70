// Which pixels of a raster a triangle or a segment covers. Both are given in unit space, where x and y run from 0 to 1
// across the raster, and a pixel stands for its centre.
#pragma once

#include <qel/hiddenline/raster/Mathematics.h>
#include <qel/platform/objects/math/Vector.h>
#include <qel/platform/objects/support/FunctionRef.h>

#include <algorithm>
#include <array>
#include <tuple>
#include <utility>

namespace QEL::Graphics {

/// The pixels of a raster in unit space.
class RasterGrid {
public:
    RasterGrid(int width, int height) : mLast(width - 1, height - 1), mPixelSize(1.0f / width, 1.0f / height) {}

    vec2f CenterOf(int x, int y) const { return {(x + 0.5f) * mPixelSize.x, (y + 0.5f) * mPixelSize.y}; }

protected:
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

private:
    vec2f mFrom;
    vec2f mTo;
    float mSign = 1;
};

template <class Plot>
int bresenhams(vec2i from, vec2i to, const Plot& plot) {
    const int along = std::abs(to.y - from.y) > std::abs(to.x - from.x) ? 1 : 0;
    const int across = 1 - along;
    const bool backwards = from[along] > to[along];
    if (backwards) std::swap(from, to);

    const vec2i extent = Abs(to - from);
    const int step = to[across] > from[across] ? 1 : -1;
    int error = 0;
    for (vec2i pixel = from; pixel[along] <= to[along]; ++pixel[along]) {
        plot(pixel, backwards);
        error += extent[across];
        if (extent[along] <= 2 * error) {
            pixel[across] += step;
            error -= extent[along];
        }
    }
    return extent[along] + 1;
}

} // namespace ScanDetail

template <class OnPixel>
int LineScanConverter::ScanRows(const vec2f& start, const vec2f& end, int firstRow, int lastRow,
                                const OnPixel& onPixel) const {
    const auto [from, to] = EndsOf(start, end);
    const HLR::ParamLine line{{vec2d(start), 0}, {vec2d(end), 0}};
    return ScanDetail::bresenhams(from, to, [&](const vec2i& pixel, bool backwards) {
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
    // The areas are found for a run of pixels at a time, in a loop that the compiler can spread over vector lanes.
    constexpr int kRun = 16;
    const ScanDetail::Side opposite[] = {{p1, p2}, {p2, p0}, {p0, p1}};
    int samples = 0;
    const auto scanRow = [&](int y) {
        const float centerY = CenterOf(0, y).y;
        const float shares[] = {opposite[0].RowShare(centerY), opposite[1].RowShare(centerY),
                                opposite[2].RowShare(centerY)};
        bool isInRow = false;
        for (int runStart = bounds.first.x; runStart <= bounds.last.x; runStart += kRun) {
            std::array<std::array<float, kRun>, 3> areas;
            for (int i = 0; i < kRun; ++i) {
                const float centerX = CenterOf(runStart + i, y).x;
                for (int side = 0; side < 3; ++side)
                    areas[side][i] = opposite[side].AreaWith(shares[side], centerX);
            }

            const int runLength = std::min(kRun, bounds.last.x - runStart + 1);
            for (int i = 0; i < runLength; ++i) {
                const float a = areas[0][i];
                const float b = areas[1][i];
                const float c = areas[2][i];
                const bool isInside = (a >= 0 && b >= 0 && c >= 0) || (a <= 0 && b <= 0 && c <= 0);
                if (!isInside) {
                    if (isInRow) return;
                    continue;
                }

                // The three areas have one sign, so the weights stay between 0 and 1 however small the triangle is.
                isInRow = true;
                if (const float area = a + b + c; area != 0)
                    onPoint(runStart + i, y, b / area, c / area);
                else
                    onPoint(runStart + i, y, 1.0f / 3, 1.0f / 3);
                ++samples;
            }
        }
    };
    for (int y = std::max(firstRow, bounds.first.y); y <= std::min(lastRow, bounds.last.y); ++y)
        scanRow(y);
    return samples;
}

} // namespace QEL::Graphics
