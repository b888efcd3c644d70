// Which pixels of a raster a triangle or a segment covers. Both are given in unit space, where x and y run from 0 to 1
// across the raster, and a pixel stands for its centre.
#pragma once

#include <qel/platform/objects/math/Vector.h>
#include <qel/platform/objects/support/FunctionRef.h>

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

    using RasterGrid::RasterGrid;

    /// Reports the pixels in the triangle or on its border, for either winding, and answers their number.
    int scanTriangle(const vec2f& p0, const vec2f& p1, const vec2f& p2, TriangleCallback onTriangle,
                     PointCallback onPoint) const;
};

class LineScanConverter : public RasterGrid {
public:
    /// A pixel, the parameter from 0 to 1 of its foot on the segment, and whether the scan began at the segment's end.
    using Callback = Objects::FunctionRef<void(int x, int y, double t, bool backwards)>;

    using RasterGrid::RasterGrid;

    /// Reports one pixel for each column, or for a steep segment each row, in ascending order, and answers their
    /// number. Both ends are rounded outward.
    int scanLine(const vec2f& start, const vec2f& end, Callback onPixel) const;
};

} // namespace QEL::Graphics
