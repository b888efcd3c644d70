#pragma once

#include <qel/platform/objects/math/Vector.h>

#include <cstdint>
#include <span>
#include <vector>

namespace QEL::Symbols {

/// Where in the model a piece of line came from. Carried along for picking, never interpreted.
struct SourceIndices {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    std::uint32_t lineID = 0;

    bool operator==(const SourceIndices&) const = default;
};

/// Polylines, called contours, over one array of points. A contour is closed when it ends where it begins, and is a dot
/// when it has just two points that coincide. Segments and contours may each name their source.
class LineBuffer {
public:
    /// `capacity` is the number of points to make room for.
    explicit LineBuffer(int capacity = 0) { mPoints.reserve(capacity); }
    /// Room for `pointCapacity` points and `contourCapacity` contours, and with `withSources` for a source of each.
    LineBuffer(int pointCapacity, int contourCapacity, bool withSources);
    LineBuffer(const LineBuffer&) = default;
    LineBuffer(LineBuffer&&) noexcept = default;
    LineBuffer& operator=(const LineBuffer&) = default;
    LineBuffer& operator=(LineBuffer&&) noexcept = default;
    virtual ~LineBuffer() = default;

    /// Starts a contour.
    void MoveTo(const vec3d& point);
    void MoveTo(const vec3d& point, const SourceIndices& contourSource);
    void MoveTo(double x, double y, double z) { MoveTo({x, y, z}); }
    void MoveTo(double x, double y, double z, std::uint32_t start, std::uint32_t end, std::uint32_t lineID) {
        MoveTo({x, y, z}, {start, end, lineID});
    }
    /// Continues the last contour, or starts the first.
    void LineTo(const vec3d& point);
    void LineTo(const vec3d& point, const SourceIndices& segmentSource);
    void LineTo(double x, double y, double z) { LineTo({x, y, z}); }
    void LineTo(double x, double y, double z, std::uint32_t start, std::uint32_t end, std::uint32_t lineID) {
        LineTo({x, y, z}, {start, end, lineID});
    }
    /// Leads the last contour back to its first point, unless it ends there.
    void Close();
    /// Keeps the room.
    void Clear();

    int PointCount() const { return int(mPoints.size()); }
    std::span<const vec3d> Points() const { return mPoints; }
    std::span<vec3d> Points() { return mPoints; }

    int ContourCount() const { return int(mContourStarts.size()); }
    /// The place of a contour's first point among all points.
    int ContourStart(int contour) const { return mContourStarts[contour]; }
    /// Never empty.
    std::span<const vec3d> Contour(int contour) const;
    /// Its number of points.
    int ContourLength(int contour) const { return int(Contour(contour).size()); }

    bool HasSegmentSources() const { return !mSegmentSources.empty(); }
    bool HasContourSources() const { return !mContourSources.empty(); }
    bool HasSources() const { return HasSegmentSources() || HasContourSources(); }

    /// Zeros where none was given. Segment n of a contour runs from its point n to the next.
    SourceIndices SegmentSource(int contour, int segment) const;
    SourceIndices ContourSource(int contour) const;

private:
    std::vector<vec3d> mPoints;
    std::vector<int> mContourStarts;
    /// Both reach only as far as sources were given. A segment's lies at the place of the point that ends it.
    std::vector<SourceIndices> mSegmentSources;
    std::vector<SourceIndices> mContourSources;
};

} // namespace QEL::Symbols
