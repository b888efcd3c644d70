/*
 * Finds the pixels of unit-space triangles and segments: a triangle is narrowed to a clamped
 * rectangle whose rows are then scanned, while a segment goes straight to its scan.
 */
#include <qel/hiddenline/raster/ScanConverters.h>

#include <qel/hiddenline/raster/Mathematics.h>
#include <qel/platform/objects/system/Processor.h>

#include <algorithm>
#include <limits>

namespace QEL::Graphics {

bool Lanes::HasWideLanes() {
    return Objects::HasWideLanes();
}

int RasterGrid::Clamped(float pixel, int axis) const {
    // The clamp precedes the cast because converting a float beyond int's range is undefined.
    return static_cast<int>(std::clamp(pixel, 0.0f, static_cast<float>(mLast[axis])));
}

bool MeshScanConverter::BoundsOf(const vec2f& p0, const vec2f& p1, const vec2f& p2, Bounds& bounds) const {
    const vec2f min = Min(p0, Min(p1, p2));
    const vec2f max = Max(p0, Max(p1, p2));
    // One non-finite corner makes the sum non-finite; a triangle that merely touches 0 or 1 is
    // kept.
    if (!IsFinite(p0 + p1 + p2) || min.x > 1 || min.y > 1 || max.x < 0 || max.y < 0) return false;

    // With 100 columns, an x of 0.5 scales to 49.5, giving columns 49 to 50.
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
    return ScanRows(start, end, 0, std::numeric_limits<int>::max(), onPixel);
}

} // namespace QEL::Graphics
