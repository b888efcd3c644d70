/*
 * Triangulates a polygon by cutting off one corner after another. The area vector picks the
 * coordinate plane to work in and rejects a polygon without area; the ring then links the
 * projected corners both ways, and each clip emits a triangle and joins its neighbours. Corners
 * keep their numbers from the input, so the triangles index it directly.
 */
#include <qel/platform/devices/meshes/supplement/EarClipper.h>

#include <algorithm>

namespace QEL::Devices {
namespace {

/// At right angles to the polygon, and twice its area long.
vec3d AreaVector(std::span<const vec3f> polygon) {
    const vec3d origin(polygon[0]);
    vec3d sum;
    for (std::size_t i = 2; i < polygon.size(); ++i)
        sum += Cross(vec3d(polygon[i - 1]) - origin, vec3d(polygon[i]) - origin);
    return sum;
}

/// The polygon as a counter-clockwise ring in the coordinate plane it faces most. Dropping a coordinate rounds nothing.
class Ring {
public:
    Ring(std::span<const vec3f> polygon, const vec3d& normal) : mCount(std::uint32_t(polygon.size())) {
        const vec3d size = Abs(normal);
        // The axis with the largest component is dropped, as the projection then keeps the most
        // area. A normal of (0, 0, -4) drops z and swaps u and v to (y, x), so that the ring still
        // runs counter-clockwise.
        const int facing = size.x > size.y && size.x > size.z ? 0 : size.y > size.z ? 1 : 2;
        int u = (facing + 1) % 3;
        int v = (facing + 2) % 3;
        if (normal[facing] < 0) std::swap(u, v);

        for (std::uint32_t i = 0; i < mCount; ++i)
            mCorners.push_back({{polygon[i][u], polygon[i][v]}, (i + mCount - 1) % mCount, (i + 1) % mCount});
        // Turn reads both neighbours, so the ring must be complete first. The list needs no update
        // later, since cutting an ear only narrows the angles beside it.
        for (std::uint32_t i = 0; i < mCount; ++i)
            if (Turn(i) <= 0) mObstacles.push_back(i);
    }

    std::vector<std::uint32_t> Triangulate() {
        while (mCount > 3) {
            // Flat corners are a last resort, for when no ear is left. If neither is found in a
            // whole round, the polygon is given up and the triangles so far are dropped.
            if (!ClipFirst(&Ring::IsEar) && !ClipFirst(&Ring::IsFlat)) return {};
        }
        // The last three corners may be in line, but must not run clockwise.
        if (Turn(mCursor) < 0) return {};

        Clip(mCursor);
        return std::move(mTriangles);
    }

private:
    struct Corner {
        vec2d point;
        std::uint32_t previous;
        std::uint32_t next;
        bool clipped = false;
    };

    /// Positive at a convex corner.
    double Turn(std::uint32_t i) const {
        const Corner& corner = mCorners[i];
        return Cross(corner.point - mCorners[corner.previous].point, mCorners[corner.next].point - corner.point);
    }

    bool IsFlat(std::uint32_t i) const { return Turn(i) == 0; }

    bool IsEar(std::uint32_t i) const {
        const vec2d& a = mCorners[mCorners[i].previous].point;
        const vec2d& b = mCorners[i].point;
        const vec2d& c = mCorners[mCorners[i].next].point;
        // A repeated point goes at once, as its triangle covers nothing.
        if (a == b || b == c) return true;
        if (!(Turn(i) > 0)) return false;

        return std::ranges::none_of(mObstacles, [&](std::uint32_t obstacle) {
            const vec2d& p = mCorners[obstacle].point;
            // A point in the same place as a corner of the ear, such as a repeated one, does not
            // block it; others block even from its border.
            if (mCorners[obstacle].clipped || p == a || p == b || p == c) return false;
            return Cross(b - a, p - a) >= 0 && Cross(c - b, p - b) >= 0 && Cross(a - c, p - c) >= 0;
        });
    }

    bool ClipFirst(bool (Ring::*qualifies)(std::uint32_t) const) {
        for (std::uint32_t tried = 0; tried < mCount; ++tried, mCursor = mCorners[mCursor].next) {
            if (!(this->*qualifies)(mCursor)) continue;
            Clip(mCursor);
            return true;
        }
        return false;
    }

    void Clip(std::uint32_t i) {
        Corner& corner = mCorners[i];
        // The order of the ring keeps the winding. A square clipped at 0 gives 3, 0, 1; the cursor
        // moves to 2, and the last triangle is 1, 2, 3.
        mTriangles.insert(mTriangles.end(), {corner.previous, i, corner.next});
        mCorners[corner.previous].next = corner.next;
        mCorners[corner.next].previous = corner.previous;
        corner.clipped = true;
        --mCount;

        // Skipping a corner halves the ring each time round, which gives fatter triangles than a fan.
        mCursor = mCorners[corner.next].next;
    }

    std::vector<Corner> mCorners;
    std::vector<std::uint32_t> mObstacles; ///< Only a corner that is not convex can spoil an ear.
    std::vector<std::uint32_t> mTriangles;
    std::uint32_t mCount;
    std::uint32_t mCursor = 0;
};

} // namespace

std::vector<std::uint32_t> ClipEars(std::span<const vec3f> polygon) {
    if (polygon.size() < 3) return {};

    const vec3d normal = AreaVector(polygon);
    if (!IsFinite(normal) || normal == vec3d()) return {};

    return Ring(polygon, normal).Triangulate();
}

} // namespace QEL::Devices
