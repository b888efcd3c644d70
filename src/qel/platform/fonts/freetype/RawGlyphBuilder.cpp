#include <qel/platform/fonts/freetype/RawGlyphBuilder.h>

#include <algorithm>

namespace QEL::Text {
namespace {

constexpr int kMaxPiecesOfCubic = 32;
/// As a part of a contour's size: a point this near one of its edges lies on it.
constexpr float kTouching = 1e-5f;
constexpr float kTiny = 1e-30f;

vec2f QuadraticAt(const vec2f& start, const vec2f& control, const vec2f& end, float t) {
    return Lerp(Lerp(start, control, t), Lerp(control, end, t), t);
}

/// Points of the contour, in order, among them the outermost on each axis.
std::vector<vec2f> Polygon(const TTCurve& contour) {
    std::vector<vec2f> polygon;
    for (std::size_t i = 0; i < contour.size(); ++i) {
        const vec2f point = contour[i].position;
        if (contour[i].onCurve) {
            polygon.push_back(point);
            continue;
        }

        const vec2f start = contour[i - 1].position;
        const vec2f end = contour[(i + 1) % contour.size()].position;
        const vec2f bend = start - point * 2 + end;
        const auto extreme = [&](int axis) { return bend[axis] != 0 ? (start - point)[axis] / bend[axis] : 0; };

        float parameters[] = {0.5f, extreme(0), extreme(1)};
        std::ranges::sort(parameters);
        for (const float t : parameters)
            if (t > 0 && t < 1) polygon.push_back(QuadraticAt(start, point, end, t));
    }
    return polygon;
}

_Box2 BoxOf(const std::vector<vec2f>& points) {
    _Box2 box;
    for (const vec2f& point : points)
        box.IncludePoint(point);
    return box;
}

_Box2 BoxOf(const std::vector<TTCurve>& contours) {
    _Box2 box;
    for (const TTCurve& contour : contours)
        for (const vec2f& point : Polygon(contour))
            box.IncludePoint(point);
    return box;
}

struct Shape {
    explicit Shape(const TTCurve& curve) : contour(curve), polygon(Polygon(curve)) {
        for (std::size_t i = 1; i < polygon.size(); ++i)
            area += Cross(polygon[i] - polygon[0], polygon[i - 1] - polygon[0]) / 2;
        const _Box2 box = BoxOf(polygon);
        reach = std::max(box.Width(), box.Height()) * kTouching;
    }

    bool Contains(const vec2f& point) const {
        bool inside = false;
        for (std::size_t i = 1; i < polygon.size(); ++i) {
            const vec2f a = polygon[i - 1] - point;
            const vec2f b = polygon[i] - point;
            if ((a.y > 0) != (b.y > 0) && (Cross(a, b) > 0) == (b.y > 0)) inside = !inside;
        }
        return inside;
    }

    /// Within a small part of the contour's size from one of its edges, where `Contains` may answer either way.
    bool Touches(const vec2f& point) const {
        for (std::size_t i = 1; i < polygon.size(); ++i) {
            const vec2f edge = polygon[i] - polygon[i - 1];
            const float along =
                std::clamp(Dot(point - polygon[i - 1], edge) / std::max(LengthSquared(edge), kTiny), 0.f, 1.f);
            if (DistanceSquared(point, polygon[i - 1] + edge * along) <= reach * reach) return true;
        }
        return false;
    }

    /// By majority of the hole's corners and the middles of its edges, leaving out those on this contour's edges: a
    /// hole may touch the contour around it, or a stroke beside it. The repeated end of a contour votes once.
    bool Surrounds(const Shape& hole) const {
        if (area < -hole.area) return false;

        std::ptrdiff_t inside = 0;
        std::ptrdiff_t outside = 0;
        const auto vote = [&](const vec2f& point) {
            if (Touches(point)) return;
            ++(Contains(point) ? inside : outside);
        };
        const std::vector<vec2f>& corners = hole.polygon;
        const std::size_t count =
            corners.size() > 1 && corners.back() == corners.front() ? corners.size() - 1 : corners.size();
        for (std::size_t i = 0; i < count; ++i) {
            vote(corners[i]);
            vote((corners[i] + corners[(i + 1) % corners.size()]) / 2);
        }
        return inside > outside;
    }

    TTCurve contour;
    std::vector<vec2f> polygon;
    float area = 0;  ///< Positive for an outer contour.
    float reach = 0; ///< How near to an edge a point lies on it.
    const Shape* outer = nullptr;
};

} // namespace

void RawGlyphBuilder::LineTo(const vec2f& end) {
    if (end != Pen()) mContours.back().push_back({end});
}

void RawGlyphBuilder::QuadraticTo(const vec2f& control, const vec2f& end) {
    if (Cross(control - Pen(), end - Pen()) == 0) return LineTo(end);

    mContours.back().push_back({control, false});
    mContours.back().push_back({end});
}

void RawGlyphBuilder::CubicTo(const vec2f& first, const vec2f& second, const vec2f& end) {
    const vec2f start = Pen();
    const auto pointAt = [&](float t) {
        return Lerp(QuadraticAt(start, first, second, t), QuadraticAt(first, second, end, t), t);
    };
    const auto slopeAt = [&](float t) { return QuadraticAt(first - start, second - first, end - second, t) * 3; };

    // One quadratic misses by at most this, and n of them by an n-cubedth of it.
    const float error = Length(end - second * 3 + first * 3 - start) * std::sqrt(3.0f) / 36;
    const float needed = std::ceil(std::cbrt(error / mTolerance));
    const int count = needed > 1 ? static_cast<int>(std::min<float>(needed, kMaxPiecesOfCubic)) : 1;

    for (int i = 1; i <= count; ++i) {
        const float from = float(i - 1) / count;
        const float to = float(i) / count;
        const vec2f pieceEnd = i == count ? end : pointAt(to);
        QuadraticTo((Pen() + pieceEnd) / 2 + (slopeAt(from) - slopeAt(to)) / (4.0f * count), pieceEnd);
    }
}

void RawGlyphBuilder::Reverse() {
    for (TTCurve& contour : mContours)
        std::ranges::reverse(contour);
}

TTRawGlyph RawGlyphBuilder::Finish() const {
    std::vector<Shape> shapes(mContours.begin(), mContours.end());
    std::erase_if(shapes, [](const Shape& shape) { return shape.area == 0; });

    for (Shape& hole : shapes) {
        if (hole.area > 0) continue;
        for (const Shape& other : shapes)
            if ((!hole.outer || other.area < hole.outer->area) && other.Surrounds(hole)) hole.outer = &other;
        if (!hole.outer) std::ranges::reverse(hole.contour);
    }

    TTRawGlyph glyph;
    for (const Shape& shape : shapes) {
        if (shape.outer) continue;

        const std::size_t first = glyph.contours.size();
        glyph.contours.push_back(shape.contour);
        for (const Shape& hole : shapes)
            if (hole.outer == &shape) glyph.contours.push_back(hole.contour);
        glyph.groupSizes.push_back(static_cast<int>(glyph.contours.size() - first));
    }
    glyph.box = BoxOf(glyph.contours);
    return glyph;
}

void TurnGlyph(TTRawGlyph& glyph, const vec2f& direction) {
    if (direction == vec2f(1, 0)) return;

    for (TTCurve& contour : glyph.contours)
        for (TTCtrlPoint& point : contour)
            point.position = direction * point.position.x + Perpendicular(direction) * point.position.y;
    glyph.box = BoxOf(glyph.contours);
}

} // namespace QEL::Text
