#include <qel/hiddenline/raster/ScanConverters.h>

#include <qel/hiddenline/raster/Mathematics.h>

#include <algorithm>

namespace QEL::Graphics {

namespace {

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

bool MeshScanConverter::BoundsOf(const vec2f& p0, const vec2f& p1, const vec2f& p2, Bounds& bounds) const {
    const vec2f min = Min(p0, Min(p1, p2));
    const vec2f max = Max(p0, Max(p1, p2));
    if (!IsFinite(p0 + p1 + p2) || min.x > 1 || min.y > 1 || max.x < 0 || max.y < 0) return false;

    bounds = {{PixelBelow(min.x, 0), PixelBelow(min.y, 1)}, {PixelAbove(max.x, 0), PixelAbove(max.y, 1)}};
    return true;
}

int MeshScanConverter::scanTriangle(const vec2f& p0, const vec2f& p1, const vec2f& p2, TriangleCallback onTriangle,
                                    PointCallback onPoint) const {
    Bounds bounds;
    if (!BoundsOf(p0, p1, p2, bounds)) return 0;

    onTriangle(bounds.last.x - bounds.first.x + 1, bounds.last.y - bounds.first.y + 1);
    return ScanRows(p0, p1, p2, bounds, bounds.first.y, bounds.last.y, onPoint);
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
