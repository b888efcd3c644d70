#pragma once

#include <qel/edges/clipping/Tessellation.h>
#include <qel/platform/objects/math/SBox3.h>

namespace QEL::Graphics {

/// The walls of one convex prism. Their unit normals point out of it.
using BoundaryRep = std::vector<vec4f>;
using BoundaryRepSet = std::vector<BoundaryRep>;

/// Describes the endless prism over a polygon, or all that lies around it, as convex regions that do not overlap.
/// For one thread at a time.
class ClipPlaneBuilder {
public:
    static constexpr int kMaxSides = 6;

    /// Open or closed, in either winding, and filled even-odd. Points off its plane are moved into it.
    void SetPolyline(std::span<const vec3f> points) { mInput.assign(points.begin(), points.end()); }
    /// Whether to describe what lies around the prism. Those regions hold only within the bounds.
    void Invert(bool invert) { mInvert = invert; }
    void SetBounds(const Objects::SBox3& bounds) { mBounds = bounds; }

    /// False when the polyline has no plane.
    bool Build();

    /// After a build that succeeded, appends the regions. False when the set then holds none.
    bool GetBoundaryRepSet(BoundaryRepSet& set) const;

    /// The slots of the convex pieces, of which some are empty. None for a polygon that needed no cutting.
    int OutputPolylineCount() const { return mTessellation.polyCount(); }
    const Polygon& OutputPolyline(int slot) const { return mTessellation.poly(slot); }

private:
    void takeDistinctPoints();
    bool flatten();
    void invertPolyline();
    bool concavePolygon() const;

    bool missesBounds(const Polygon& piece) const;
    bool discardEdge(const vec3f& a, const vec3f& b) const;
    void addBoundaryRep(const Polygon& piece, BoundaryRepSet& set) const;

    std::vector<vec3f> mInput;
    Objects::SBox3 mBounds;
    bool mInvert = false;

    /// The outline that is filled. When inverted, a frame that holds the polygon as a hole.
    Polygon mPolyline;
    /// The polygon turns counter-clockwise about it.
    vec3f mNormal{0, 0, 1};
    std::vector<std::pair<vec3f, vec3f>> mFrameEdges;
    Tessellation mTessellation;
};

} // namespace QEL::Graphics
