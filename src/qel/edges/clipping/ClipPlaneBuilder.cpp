#include <qel/edges/clipping/ClipPlaneBuilder.h>

#include <qel/edges/contour/KT_Contour_Set.h>
#include <qel/platform/objects/math/BoxOf.h>
#include <qel/platform/objects/math/Plane.h>

#include <algorithm>
#include <vector>

namespace QEL::Graphics {

using namespace Objects;

namespace {

/// How far the frame stands off the bounds, at least: beyond a thousand across, a share of its size, so that a
/// float still tells the frame from an outline that reaches the bounds.
constexpr double kFrameMargin = 1;
constexpr double kRelativeFrameMargin = 1e-3;
/// An area below this share of the squared size is the rounding of points on a line.
constexpr double kLeastRelativeArea = 1e-7;
/// An area vector below this share of the unsigned fan's is loops that nearly cancel, and the rounding of the points
/// may turn it any way.
constexpr double kLeastShareOfFan = 1e-2;

vec3d centroidOf(const Polygon& polygon) {
    vec3d sum;
    for (const vec3f& point : polygon)
        sum += vec3d(point);
    return sum / double(polygon.sides());
}

/// Twice the area vector.
vec3d newellNormal(const Polygon& polygon) {
    const vec3d origin(polygon.front());
    vec3d sum;
    for (int i = 1; i < polygon.sides(); ++i)
        sum += Cross(vec3d(polygon[i - 1]) - origin, vec3d(polygon[i]) - origin);
    return sum;
}

/// Twice the area of the fan about the first point, each triangle turned to agree with the largest: the normal of a
/// polygon whose loops turn both ways and cancel in its area vector, as those of a bow-tie do.
vec3d unsignedFanNormal(const Polygon& polygon) {
    const vec3d origin(polygon.front());
    std::vector<vec3d> fan;
    vec3d largest;
    for (int i = 2; i < polygon.sides(); ++i) {
        fan.push_back(Cross(vec3d(polygon[i - 1]) - origin, vec3d(polygon[i]) - origin));
        if (LengthSquared(fan.back()) > LengthSquared(largest)) largest = fan.back();
    }
    vec3d sum;
    for (const vec3d& triangle : fan)
        sum += Dot(triangle, largest) < 0 ? -triangle : triangle;
    return sum;
}

/// Twice the area that the polygon fills, even-odd.
double filledArea(const Polygon& polygon) {
    double area = 0;
    Korvi::KT_Contour_Set_Data(polygon, false)
        .triangulate_to_simple([&](const vec3f& a, const vec3f& b, const vec3f& c) {
            area += Length(Cross(vec3d(b) - vec3d(a), vec3d(c) - vec3d(a)));
        });
    return area;
}

/// Coordinates in a polygon's plane, x along its first side.
class PlaneFrame {
public:
    PlaneFrame(const Polygon& polygon, const vec3f& normal)
        : mOrigin(centroidOf(polygon)), mY(Normalized(Cross(vec3d(normal), vec3d(polygon[1] - polygon[0])))) {
        // A first side along the normal has shrunk to nothing.
        if (mY == vec3d()) mY = Perpendicular(vec3d(normal));
        mX = Cross(mY, vec3d(normal));
    }

    vec3d ToPlane(const vec3d& point) const { return {Dot(point - mOrigin, mX), Dot(point - mOrigin, mY), 0}; }
    vec3f FromPlane(double x, double y) const { return vec3f(mOrigin + mX * x + mY * y); }

private:
    vec3d mOrigin;
    vec3d mY;
    vec3d mX;
};

} // namespace

bool ClipPlaneBuilder::Build() {
    mTessellation = {};
    mFrameEdges.clear();

    takeDistinctPoints();
    if (mPolyline.sides() < 3 || !flatten()) return false;

    mBounds.IncludeBox(BoxOf<float>(mPolyline));
    if (mInvert) invertPolyline();

    if (mPolyline.sides() > kMaxSides || concavePolygon()) {
        mTessellation.triangulate(mPolyline, mNormal);
        mTessellation.recombine(kMaxSides);
        mPolyline.clear();
    }
    return true;
}

void ClipPlaneBuilder::takeDistinctPoints() {
    mPolyline.clear();
    for (const vec3f& point : mInput)
        if (mPolyline.empty() || !isEqualTo(point, mPolyline.back())) mPolyline.push_back(point);

    if (mPolyline.sides() > 1 && isEqualTo(mPolyline.front(), mPolyline.back())) mPolyline.pop_back();
}

bool ClipPlaneBuilder::flatten() {
    const double leastArea = kLeastRelativeArea * LengthSquared(BoxOf<float>(mPolyline).Size());
    vec3d area = newellNormal(mPolyline);
    // A polygon that goes out along a line and back fills nothing, and has no plane either.
    if (const vec3d fan = unsignedFanNormal(mPolyline);
        IsFinite(area) && Length(area) <= std::max(leastArea, kLeastShareOfFan * Length(fan)) &&
        filledArea(mPolyline) > leastArea)
        area = fan;
    if (!IsFinite(area) || Length(area) <= leastArea) return false;

    const auto plane = Plane<double>::Through(centroidOf(mPolyline), Normalized(area));
    for (vec3f& point : mPolyline)
        point = vec3f(plane.ClosestPoint(vec3d(point)));
    mNormal = vec3f(plane.normal);
    return true;
}

/// Leads the outline from its leftmost point through a slit to the frame, around that, and back.
void ClipPlaneBuilder::invertPolyline() {
    const PlaneFrame plane(mPolyline, mNormal);
    SBox3 frame;
    for (int corner = 0; corner < SBox3::kCornerCount; ++corner)
        frame.IncludePoint(plane.ToPlane(mBounds[corner]));
    const vec3d size = frame.Size();
    frame.Inflate(std::max(kFrameMargin, kRelativeFrameMargin * std::max(size.x, size.y)));

    const auto leftmost =
        std::ranges::min_element(mPolyline, {}, [&](const vec3f& point) { return plane.ToPlane(vec3d(point)).x; });
    const vec3f slit = plane.FromPlane(frame.mMin.x, plane.ToPlane(vec3d(*leftmost)).y);
    const vec3f lowerLeft = plane.FromPlane(frame.mMin.x, frame.mMin.y);
    const vec3f upperLeft = plane.FromPlane(frame.mMin.x, frame.mMax.y);
    const vec3f upperRight = plane.FromPlane(frame.mMax.x, frame.mMax.y);
    const vec3f lowerRight = plane.FromPlane(frame.mMax.x, frame.mMin.y);

    // The left side counts also in one piece: a triangle may pass the slit by.
    mFrameEdges = {{slit, upperLeft},       {upperLeft, upperRight}, {upperRight, lowerRight},
                   {lowerRight, lowerLeft}, {lowerLeft, slit},       {lowerLeft, upperLeft}};
    mPolyline.insert(leftmost + 1, {slit, upperLeft, upperRight, lowerRight, lowerLeft, slit, *leftmost});
}

/// A straight corner counts as concave. Every corner is held against every side, since a star turns only one way too.
bool ClipPlaneBuilder::concavePolygon() const {
    for (int i = 0; i < mPolyline.sides(); ++i) {
        const vec3f side = mPolyline[i] - mPolyline.vertex(i - 1);
        for (int ahead = 1; ahead < mPolyline.sides() - 1; ++ahead)
            if (!(Dot(Cross(side, mPolyline.vertex(i + ahead) - mPolyline[i]), mNormal) > 0)) return true;
    }
    return false;
}

bool ClipPlaneBuilder::GetBoundaryRepSet(BoundaryRepSet& set) const {
    addBoundaryRep(mPolyline, set);

    // Some piece touches the polygon, and so the bounds.
    for (int slot = 0; slot < OutputPolylineCount(); ++slot)
        if (!missesBounds(OutputPolyline(slot))) addBoundaryRep(OutputPolyline(slot), set);
    return !set.empty();
}

/// Told by x and y, and so only for an upright prism: a tilted one may reach the bounds from anywhere.
bool ClipPlaneBuilder::missesBounds(const Polygon& piece) const {
    if (mNormal.XY() != vec2f()) return false;

    const SBox3 box = BoxOf<float>(piece);
    return box.mMax.x < mBounds.mMin.x || box.mMin.x > mBounds.mMax.x || box.mMax.y < mBounds.mMin.y ||
           box.mMin.y > mBounds.mMax.y;
}

/// Regions stay open towards the frame.
bool ClipPlaneBuilder::discardEdge(const vec3f& a, const vec3f& b) const {
    return isEqualTo(a, b) || std::ranges::any_of(mFrameEdges, [&](const auto& edge) {
               return (isEqualTo(a, edge.first) && isEqualTo(b, edge.second)) ||
                      (isEqualTo(b, edge.first) && isEqualTo(a, edge.second));
           });
}

void ClipPlaneBuilder::addBoundaryRep(const Polygon& piece, BoundaryRepSet& set) const {
    // The walls of a piece without area would enclose a whole plane.
    if (piece.empty() || newellNormal(piece) == vec3d()) return;

    BoundaryRep walls;
    for (int i = 0; i < piece.sides(); ++i) {
        const vec3f& from = piece[i];
        const vec3f& to = piece.vertex(i + 1);
        if (discardEdge(from, to)) continue;

        const vec3d outward = Normalized(Cross(vec3d(to) - vec3d(from), vec3d(mNormal)));
        walls.emplace_back(Plane<double>::Through(vec3d(from), outward).Coefficients());
    }
    if (!walls.empty()) set.push_back(std::move(walls));
}

} // namespace QEL::Graphics
