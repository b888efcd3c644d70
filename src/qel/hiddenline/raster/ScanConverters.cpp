#include <qel/hiddenline/raster/ScanConverters.h>

#include <qel/hiddenline/raster/Mathematics.h>

#include <algorithm>
#include <tuple>

namespace QEL::Graphics {

namespace {

/// Measures from the lower of its ends, so that two triangles which share it round alike and leave no gap.
class Side {
public:
    Side(const vec2f& from, const vec2f& to) : mFrom(from), mTo(to) {
        if (std::tie(from.y, from.x) <= std::tie(to.y, to.x)) return;
        std::swap(mFrom, mTo);
        mSign = -1;
    }

    float AreaWith(const vec2f& point) const { return mSign * Mathematics::leftOfSegment(point, mFrom, mTo); }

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

} // namespace

int RasterGrid::Clamped(float pixel, int axis) const {
    return static_cast<int>(std::clamp(pixel, 0.0f, static_cast<float>(mLast[axis])));
}

int MeshScanConverter::scanTriangle(const vec2f& p0, const vec2f& p1, const vec2f& p2, TriangleCallback onTriangle,
                                    PointCallback onPoint) const {
    const vec2f min = Min(p0, Min(p1, p2));
    const vec2f max = Max(p0, Max(p1, p2));
    if (!IsFinite(p0 + p1 + p2) || min.x > 1 || min.y > 1 || max.x < 0 || max.y < 0) return 0;

    const vec2i first(PixelBelow(min.x, 0), PixelBelow(min.y, 1));
    const vec2i last(PixelAbove(max.x, 0), PixelAbove(max.y, 1));
    onTriangle(last.x - first.x + 1, last.y - first.y + 1);

    const Side opposite[] = {{p1, p2}, {p2, p0}, {p0, p1}};
    int samples = 0;
    for (int y = first.y; y <= last.y; ++y) {
        const int samplesBeforeRow = samples;
        for (int x = first.x; x <= last.x; ++x) {
            const vec2f center = CenterOf(x, y);
            const float a = opposite[0].AreaWith(center);
            const float b = opposite[1].AreaWith(center);
            const float c = opposite[2].AreaWith(center);
            const bool isInside = (a >= 0 && b >= 0 && c >= 0) || (a <= 0 && b <= 0 && c <= 0);
            if (!isInside) {
                if (samples > samplesBeforeRow) break;
                continue;
            }

            // The three areas have one sign, so the weights stay between 0 and 1 however small the triangle is.
            if (const float area = a + b + c; area != 0)
                onPoint(x, y, b / area, c / area);
            else
                onPoint(x, y, 1.0f / 3, 1.0f / 3);
            ++samples;
        }
    }
    return samples;
}

int LineScanConverter::scanLine(const vec2f& start, const vec2f& end, Callback onPixel) const {
    vec2i from;
    vec2i to;
    for (const int axis : {0, 1}) {
        const bool ascends = end[axis] > start[axis];
        from[axis] = ascends ? PixelBelow(start[axis], axis) : PixelAbove(start[axis], axis);
        to[axis] = ascends ? PixelAbove(end[axis], axis) : PixelBelow(end[axis], axis);
    }

    const HLR::ParamLine line{{vec2d(start), 0}, {vec2d(end), 0}};
    return bresenhams(from, to, [&](const vec2i& pixel, bool backwards) {
        const double t = Mathematics::projectParam({vec2d(CenterOf(pixel.x, pixel.y)), 0}, line);
        onPixel(pixel.x, pixel.y, static_cast<float>(std::clamp(t, 0.0, 1.0)), backwards);
    });
}

} // namespace QEL::Graphics
