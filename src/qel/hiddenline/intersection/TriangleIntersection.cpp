#include <qel/hiddenline/intersection/TriangleIntersection.h>

#include <algorithm>

namespace QEL::Graphics::IntersectionEdges {

namespace {

using Outline = std::array<vec2f, 3>;

vec3f NormalOf(const Triangle& triangle) {
    return Cross(triangle[1] - triangle[0], triangle[2] - triangle[0]);
}

int LargestAxis(const vec3f& v) {
    const vec3f size = Abs(v);
    const int axis = size.y > size.x ? 1 : 0;
    return size.z > size[axis] ? 2 : axis;
}

/// Of the three corners from a plane, scaled by the length of its normal. A corner counts as in the plane within a
/// share of its distance from the plane's point, so that the test is the same at every size: a fixed bound would put
/// every corner of millimetre triangles in each other's planes, and those of small thin ones beside them too.
vec3f Distances(const Triangle& corners, const vec3f& normal, const vec3f& pointInPlane) {
    constexpr double kInPlane = 1e-6;
    // Squared, to take no root in the innermost loop of the pairs; in double, where the squares of the lengths of a
    // triangle's normal and sides neither overflow nor vanish at any size that single precision holds.
    const double normalBound = kInPlane * kInPlane * Dot(vec3d(normal), vec3d(normal));

    vec3f distances;
    for (int corner = 0; corner < 3; ++corner) {
        const vec3f offset = corners[corner] - pointInPlane;
        const float distance = Dot(normal, offset);
        const bool isInPlane = double(distance) * distance < normalBound * Dot(vec3d(offset), vec3d(offset));
        distances[corner] = isInPlane ? 0 : distance;
    }
    return distances;
}

bool AreOnOneSide(const vec3f& distances) {
    return distances.x * distances.y > 0 && distances.x * distances.z > 0;
}

/// The corner from which two sides lead to the plane. Some distance must differ from zero.
int LoneCorner(const vec3f& distances) {
    if (distances.x * distances.y > 0) return 2;
    if (distances.x * distances.z > 0) return 1;
    if (distances.y * distances.z > 0 || distances.x != 0) return 0;
    return distances.y != 0 ? 1 : 2;
}

/// Where a triangle meets the other's plane, in ascending order along an axis.
std::pair<vec3f, vec3f> Interval(const Triangle& corners, const vec3f& distances, int axis) {
    const int lone = LoneCorner(distances);
    const auto crossing = [&](int other) {
        return Lerp(corners[lone], corners[other], distances[lone] / (distances[lone] - distances[other]));
    };
    const vec3f first = crossing(lone == 0 ? 1 : 0);
    const vec3f second = crossing(lone == 2 ? 1 : 2);
    return first[axis] > second[axis] ? std::pair(second, first) : std::pair(first, second);
}

Outline Flattened(const Triangle& triangle, int droppedAxis) {
    Outline outline;
    std::ranges::transform(triangle, outline.begin(), [&](const vec3f& corner) {
        return vec2f(corner[(droppedAxis + 1) % 3], corner[(droppedAxis + 2) % 3]);
    });
    return outline;
}

bool SidesCross(const vec2f& a0, const vec2f& a1, const vec2f& b0, const vec2f& b1) {
    const float determinant = Cross(a1 - a0, b1 - b0);
    const auto isWithin = [&](float scaled) { return scaled / determinant >= 0 && scaled / determinant <= 1; };
    return determinant != 0 && isWithin(Cross(b0 - a0, b1 - b0)) && isWithin(Cross(b0 - a0, a1 - a0));
}

bool Encloses(const Outline& outline, const vec2f& point) {
    vec3f sides;
    for (int side = 0; side < 3; ++side)
        sides[side] = Cross(outline[(side + 1) % 3] - outline[side], point - outline[side]);
    return AreOnOneSide(sides);
}

bool Overlap(const Outline& a, const Outline& b) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            if (SidesCross(a[i], a[(i + 1) % 3], b[j], b[(j + 1) % 3])) return true;
    return Encloses(b, a[0]) || Encloses(a, b[0]);
}

} // namespace

TriangleContact tri_tri_intersection_test_3d(const Triangle& a, const Triangle& b) {
    const vec3f normalA = NormalOf(a);
    const vec3f distancesOfB = Distances(b, normalA, a[0]);
    if (AreOnOneSide(distancesOfB)) return {};

    const vec3f normalB = NormalOf(b);
    const vec3f distancesOfA = Distances(a, normalB, b[0]);
    if (AreOnOneSide(distancesOfA)) return {};

    // The distances are scaled by the triangles' areas, so either set may vanish without the other.
    if (distancesOfA == vec3f() || distancesOfB == vec3f()) {
        const int axis = LargestAxis(normalA);
        return {Overlap(Flattened(a, axis), Flattened(b, axis)), true, {}, {}};
    }

    const int axis = LargestAxis(Cross(normalA, normalB));
    const auto [startA, endA] = Interval(a, distancesOfA, axis);
    const auto [startB, endB] = Interval(b, distancesOfB, axis);
    if (!(endA[axis] >= startB[axis] && endB[axis] >= startA[axis])) return {};

    if (startB[axis] < startA[axis]) return {true, false, startA, endB[axis] < endA[axis] ? endB : endA};
    return {true, false, startB, endB[axis] > endA[axis] ? endA : endB};
}

} // namespace QEL::Graphics::IntersectionEdges
