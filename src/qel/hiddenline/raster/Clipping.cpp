/*
 * Gives projected vertices an outcode, and clips polygons and segments in clip space before any
 * division by w. A polygon is cut by one plane at a time, each cut building a new polygon, so
 * corners made by one plane are tested against the next. A segment keeps its ends while the planes
 * narrow an interval of parameters from 0 to 1, and is moved once at the end.
 */
#include <qel/hiddenline/raster/Clipping.h>

#include <qel/platform/devices/buffers/BufferViews.h>

#include <algorithm>

namespace QEL::HLR {

namespace {

constexpr int kW = 3;

/// How far a point lies inside each plane that bounds segments, the first keeping w above `minW`.
std::array<double, 7> SegmentMargins(const HPoint& p, double minW) {
    return {p.w - minW, p.w + p.x, p.w - p.x, p.w + p.y, p.w - p.y, p.z, p.w - p.z};
}

// Positive beyond the bound. With sign -1 and value 1 it is -x - w, which exceeds 0 just where x <
// -w.
double Excess(const ClipPolygon::Attributes& vertex, int axis, double sign, double value) {
    return sign * vertex[axis] - value * vertex[kW];
}

/// The part of `polygon` where `excess` of a vertex is at most 0; it is linear in the vertex.
template <class Excess>
ClipPolygon KeepNotExceeding(const ClipPolygon& polygon, const Excess& excess) {
    ClipPolygon kept{.mask = polygon.mask};
    for (int index = 0; index < polygon.count; ++index) {
        const auto& previous = polygon.vertices[(index + polygon.count - 1) % polygon.count];
        const auto& current = polygon.vertices[index];
        const double before = excess(previous);
        const double now = excess(current);

        // One excess is above 0 and the other is not, so the divisor below cannot be 0: from -1 to
        // 3 the crossing lies at 0.25. It is added ahead of `current` to keep the vertices in
        // order around the polygon.
        if ((before <= 0) != (now <= 0)) {
            ClipPolygon::Attributes crossing{};
            for (int k = 0; k < ClipPolygon::kMaxAttributes; ++k)
                if (polygon.mask >> k & 1) crossing[k] = std::lerp(previous[k], current[k], before / (before - now));
            kept.Add(crossing);
        }
        if (now <= 0) kept.Add(current);
    }
    return kept;
}

} // namespace

Vertex::Vertex(const vec3f& model, const mat4f& toClipSpace) : position(vec4f(model, 1) * toClipSpace) {
    for (int axis = 0; axis < 3; ++axis) {
        // A negative w sets a bit on every axis, since a coordinate not below -w is then above w;
        // so no vertex behind the eye gets outcode 0.
        if (position[axis] < -position.w)
            outcode |= 1 << 2 * axis;
        else if (position[axis] > position.w)
            outcode |= 2 << 2 * axis;
    }
}

bool insideView(const HPoint& point, bool testsFarPlane) {
    return std::abs(point.x) <= point.w && std::abs(point.y) <= point.w && point.z >= -point.w &&
           (!testsFarPlane || point.z <= point.w);
}

EContainment projectVertices(const Devices::PositionReader& positions, const mat4f& toClipSpace,
                             std::vector<Vertex>& out, bool stopAtInside) {
    out.clear();
    bool someInside = false;
    // All ones, so that no positions at all gives `Outside`. A bit survives only if every vertex
    // has it; outcodes 1 and 4 leave 0, which is `Crossing` even if the shape misses the volume.
    int commonOutcode = ~0;
    for (const vec3f position : positions) {
        const int outcode = out.emplace_back(position, toClipSpace).outcode;
        if (outcode == 0 && stopAtInside) {
            out.clear();
            return EContainment::Inside;
        }
        someInside |= outcode == 0;
        commonOutcode &= outcode;
    }

    if (someInside) return EContainment::Inside;
    return commonOutcode == 0 ? EContainment::Crossing : EContainment::Outside;
}

ClipPolygon clipToHalfPlane(const ClipPolygon& polygon, int axis, double sign, double value) {
    return KeepNotExceeding(polygon, [&](const auto& vertex) { return Excess(vertex, axis, sign, value); });
}

ClipPolygon clipToPlane(const ClipPolygon& polygon, const HPoint& plane) {
    return KeepNotExceeding(polygon, [&](const auto& vertex) {
        return -(vertex[0] * plane.x + vertex[1] * plane.y + vertex[2] * plane.z + vertex[kW] * plane.w);
    });
}

ClipPlanes clipPlanesOf(const Objects::XPlaneSet<float>& set, const mat4d& worldToClipSpace) {
    ClipPlanes planes;
    for (int index = 0; index < set.Count(); ++index) {
        if (!set.IsEnabled(index)) continue;
        const HPoint plane = Objects::Plane<double>(set[index]).Transformed(worldToClipSpace).Coefficients();
        // Packed without gaps, so an index here need not be the plane's index in `set`.
        if (IsFinite(plane)) planes.planes[planes.count++] = plane;
    }
    return planes;
}

EContainment clipTriangle(ClipPolygon& polygon, const ClipBox& box) {
    EContainment result = EContainment::Inside;
    for (int axis = 0; axis < 3; ++axis) {
        // The lower bound is negated to fit the same form: x >= min * w becomes -x <= -min * w.
        for (const auto& plane : {std::pair(-1.0, -box.min[axis]), std::pair(1.0, box.max[axis])}) {
            const auto isBeyond = [&](const auto& vertex) {
                return Excess(vertex, axis, plane.first, plane.second) > 0;
            };
            // Without a vertex beyond the plane the polygon is not rebuilt, and the result can
            // stay `Inside`.
            if (std::none_of(polygon.vertices.begin(), polygon.vertices.begin() + polygon.count, isBeyond)) continue;

            polygon = clipToHalfPlane(polygon, axis, plane.first, plane.second);
            if (polygon.count == 0) return EContainment::Outside;
            result = EContainment::Crossing;
        }
    }
    return result;
}

bool clipSegment(HPoint& start, HPoint& end) {
    if (!IsFinite(start) || !IsFinite(end)) return false;

    // Kept clear of the eye by a fixed w, or by that share of the segment's own w in front of the eye where it is less
    // than one, so that a view of tiny things, whose w is as tiny, keeps them; neither what lies behind the eye nor a
    // far end far ahead has a say in where the part in front ends.
    constexpr double kMinW = 1e-5;
    // Ends with w 0.5 and -3 give 5e-6, ends with w 200 and 1 give 1e-5. With both ends behind the
    // eye it is 0, and the first margin rejects the segment.
    const double minW = kMinW * std::min(1.0, std::max({start.w, end.w, 0.0}));
    const auto atStart = SegmentMargins(start, minW);
    const auto atEnd = SegmentMargins(end, minW);
    double entry = 0;
    double exit = 1;
    for (std::size_t plane = 0; plane < atStart.size(); ++plane) {
        const double from = atStart[plane];
        const double to = atEnd[plane];
        if (from < 0 && to < 0) return false;
        // Margins are linear along the segment: from -1 to 3 it enters at 0.25, from 3 to -1 it
        // leaves at 0.75. The latest entry and the earliest exit count.
        if (from < 0) entry = std::max(entry, from / (from - to));
        if (to < 0) exit = std::min(exit, from / (from - to));
    }
    // No single plane rejects a segment that passes a corner of the volume, but it leaves through
    // one plane before it enters through another.
    if (entry > exit) return false;

    const HPoint direction = end - start;
    // The end moves first, because both steps measure from the original start. An uncut end keeps
    // its exact value.
    if (exit < 1) end = start + direction * exit;
    start += direction * entry;
    // Two ends with w 0 pass the margins, as `minW` is then 0 too.
    return start.w > 0 && end.w > 0;
}

bool clipSegment(HPoint& start, HPoint& end, const ClipPlanes& planes) {
    double entry = 0;
    double exit = 1;
    for (int index = 0; index < planes.count; ++index) {
        const double from = Dot(start, planes.planes[index]);
        const double to = Dot(end, planes.planes[index]);
        if (from < 0 && to < 0) return false;
        if (from < 0) entry = std::max(entry, from / (from - to));
        if (to < 0) exit = std::min(exit, from / (from - to));
    }
    // Unlike the view clip, this also drops a segment cut down to a single point.
    if (!(entry < exit)) return false;

    const HPoint direction = end - start;
    if (exit < 1) end = start + direction * exit;
    start += direction * entry;
    return true;
}

} // namespace QEL::HLR
