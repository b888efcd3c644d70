#pragma once

#include <qel/platform/symbols/SE_Renderer.h>

namespace QEL::Symbols {

/// A vertex of a measured line, with the segment that starts there; the last vertex repeats the last segment.
struct PathVertex {
    vec3d point;
    /// Along the line, from the start of its contour.
    double distance = 0;
    /// The step for one unit of distance.
    vec3d direction{1, 0, 0};
    SourceIndices source;

    /// The unit vector to the left of the direction, in the x-y plane.
    vec3d Side() const;
    /// The point of the segment's straight line at a distance, moved to the side.
    vec3d PointAt(double along, double across = 0) const {
        return point + direction * (along - distance) + Side() * across;
    }
    /// Puts a symbol's origin at a distance on that line, and its x axis along it.
    SE_Matrix FrameAt(double along) const;
};

/// The distinct, finite vertices of a contour in the renderer's space. Depth does not count as distance on the screen.
std::vector<PathVertex> MeasureContour(const SE_ApplyContext& context, int contour);

/// A stretch of a measured line. It borrows the vertices, of which there is at least one.
class LinePath {
public:
    explicit LinePath(std::span<const PathVertex> vertices) : mVertices(vertices) {}

    std::span<const PathVertex> Vertices() const { return mVertices; }
    double Begin() const { return mVertices.front().distance; }
    double End() const { return mVertices.back().distance; }
    double Length() const { return End() - Begin(); }

    /// The segment that holds a distance, or else the nearest. A vertex belongs to the segment that it starts.
    int SegmentAt(double along) const;
    const PathVertex& VertexBefore(double along) const { return mVertices[SegmentAt(along)]; }

    /// Where the parallels at `across` of the two segments at an inner vertex meet; nearer, in a sharp turn.
    vec3d CornerPoint(int vertex, double across) const;

    /// The stretches between the vertices that turn by more than `radians`.
    std::vector<LinePath> SplitAtCorners(double radians) const;

private:
    std::span<const PathVertex> mVertices;
};

} // namespace QEL::Symbols
