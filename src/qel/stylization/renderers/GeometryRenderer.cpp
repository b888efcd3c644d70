/*
 * Gathers polylines per stroke, and later turns such lines into triangles. `ApplyLineWidth` puts
 * the stroke, half width and both builders into a pen and hands it to `WidenLines`, which calls
 * back into the methods for bodies, caps, joins and dots. Each of these lays out a convex outline
 * around a point or segment and passes it to `DrawPolygon`, where the vertices and indices are
 * appended. Pieces share no vertices, so their corners must be computed alike to meet without
 * gaps.
 */
#include <qel/stylization/renderers/GeometryRenderer.h>

#include <qel/platform/devices/buffers/FormatCache.h>
#include <qel/platform/devices/buffers/IndexBufferBuilder.h>
#include <qel/platform/devices/buffers/VertexBufferBuilder.h>
#include <qel/platform/devices/effects/EffectInstance.h>
#include <qel/stylization/engine/StylizationEngine.h>
#include <qel/stylization/renderers/Fan.h>
#include <qel/stylization/renderers/LineWalk.h>

#include <algorithm>
#include <cstdio>

namespace QEL::Graphics {

using namespace Symbols;

namespace {

/// A count of steps, in the range that a fan has room for.
int Steps(double wanted, int least) {
    // The limit is applied before the cast, since converting a double that is too large for an int
    // is undefined. NaN fails the comparison and gives `least`.
    return wanted >= least ? int(std::min<double>(wanted, Fan::kMaxSteps)) : least;
}

} // namespace

void GeometryRenderer::DrawScreenPolyline(const LineBuffer* lines, StylizationParameter* parameter,
                                          const SE_Matrix* transform, const SE_LineStroke& stroke) {
    if (!lines || !parameter || parameter->IsOverBudget()) return;

    LineBuffer& collected = parameter->LinesFor(stroke);
    const auto placed = [&](const vec3d& point) { return transform ? QEL::TransformPoint(point, *transform) : point; };
    // Each contour needs at least one point, because `front()` is read unconditionally.
    for (int contour = 0; contour < lines->ContourCount(); ++contour) {
        const std::span<const vec3d> points = lines->Contour(contour);
        if (parameter->keepsSources)
            collected.MoveTo(placed(points.front()), parameter->source);
        else
            collected.MoveTo(placed(points.front()));

        // Point `i` ends segment `i - 1`: four points make one `MoveTo` and three `LineTo` calls,
        // for segments 0, 1 and 2.
        for (std::size_t point = 1; point < points.size(); ++point) {
            if (!parameter->keepsSources) {
                collected.LineTo(placed(points[point]));
                continue;
            }
            // Every segment names its own, once one does: a buffer's segments name theirs all or none.
            const int segment = int(point) - 1;
            collected.LineTo(placed(points[point]),
                             lines->HasSegmentSources() ? lines->SegmentSource(contour, segment) : parameter->source);
        }
    }
}

void GeometryRenderer::DrawScreenPolygon(const LineBuffer*, StylizationParameter*, const SE_Matrix*, std::uint32_t) {
    std::puts("Drawing a polygon piece of the linestyle");
}

void GeometryRenderer::DrawScreenRaster(std::span<const std::byte>, const vec2d&, const vec2d&, double,
                                        StylizationParameter*) {
    std::puts("Draw a raster piece of the linestyle");
}

void GeometryRenderer::ApplyLineWidth(ADrawContext& context, const LineBuffer* lines, const SE_LineStroke& stroke,
                                      VertexBufferBuilder& vertices, IndexBufferBuilder& indices,
                                      LineMappings* mappings, bool screenSpace) {
    // Written as a negation so that a NaN weight is turned away together with negative ones. Zero
    // passes.
    if (!lines || !(stroke.weight >= 0)) return;

    SetVertexFormat(context, vertices);
    // Whole pixels, halves up, so that a line through the middle of a pixel covers whole rows or columns. A half
    // pixel more widens each side by a quarter, which the frustum agent's pixel of slack holds.
    const double weight = screenSpace ? std::round(stroke.weight) : stroke.weight;
    // The pen holds references, so it must not outlive this call. A weight of 2.5 in screen space
    // is rounded to 3 and gives a half width of 1.5.
    const LinePen pen{stroke, weight / 2, vertices, indices, CheckFlipOrientation(context, screenSpace), screenSpace};
    WidenLines(*this, pen, *lines, mappings);
}

AutoPtr<EffectInstance> GeometryRenderer::AcquireEffectInst(AVirtualDevice&, const SE_LineStroke&) {
    return nullptr;
}

void GeometryRenderer::SetVertexFormat(const ADrawContext&, VertexBufferBuilder& vertices) const {
    vertices.SetVertexFormat(*AcquireFormat(EVertexFormat::Position));
}

void GeometryRenderer::DrawLineBody(const LinePen& pen, const vec3d& from, const vec3d& to, const vec2d& offset,
                                    bool fanAtFrom, bool fanAtTo) const {
    // From (0, 0) to (10, 0) with half width 2, `right` is (0, -2) and the corners are (0, 2),
    // (10, 2), (10, -2), (0, -2), which is clockwise. That makes two triangles, and each split
    // point adds one.
    const vec3d right(RightOf(offset), 0);
    // In the order of the corners around the body; the fan starts at the split point of the first end, if it has one,
    // so that no triangle's edge runs through a split point.
    std::array<vec3f, 6> corners;
    int count = 0;
    if (fanAtFrom) corners[count++] = vec3f(from);
    corners[count++] = vec3f(from - right);
    corners[count++] = vec3f(to - right);
    if (fanAtTo) corners[count++] = vec3f(to);
    corners[count++] = vec3f(to + right);
    corners[count++] = vec3f(from + right);
    DrawPolygon(pen, std::span(corners).first(count), {}, {}, false, false);
}

void GeometryRenderer::DrawLineCap(const LinePen& pen, const vec3d& point, const vec2d& offset, bool atStart) const {
    const SE_LineCap cap = atStart ? pen.stroke.startCap : pen.stroke.endCap;
    if (cap == SE_LineCap::None) return;

    // `offset` points into the line, so `-offset` leads outwards. The outline runs from the right
    // corner round the outside to the left one, clockwise like the body.
    Fan fan(point, {{}, RightOf(offset)});
    if (cap == SE_LineCap::Triangle) {
        fan.Add(-offset);
    } else if (cap == SE_LineCap::Square) {
        fan.Add(RightOf(offset) - offset);
        fan.Add(LeftOf(offset) - offset);
    } else {
        // Any other cap is round. Half width 4 gives 4 steps of 45 degrees, of which the arc adds
        // the 3 inner points; the ends are added as exact corners, so that they match the body's.
        const int steps = Steps(std::round(2 * std::sqrt(pen.halfWidth)), 2);
        fan.AddArc(RightOf(offset), -offset, kPi<double> / steps, steps - 1);
    }
    fan.Add(LeftOf(offset));
    fan.Draw(*this, pen);
}

void GeometryRenderer::DrawLineJoin(const LinePen& pen, const vec3d& point, const vec2d& directionIn,
                                    const vec2d& directionOut) const {
    const SE_LineJoin join = pen.stroke.join;
    // Rounding can push the dot product of two unit vectors just past 1, where `acos` would give
    // NaN. A straight continuation has angle 0 and leaves no gap to fill.
    const double angle = std::acos(std::clamp(Dot(directionIn, directionOut), -1.0, 1.0));
    if (join == SE_LineJoin::None || !(angle > 0)) return;

    // The gap lies opposite the turn: on the right for a left turn, otherwise on the left, by the
    // negative `outward`. From (1, 0) to (0, 1) with half width 2, `sideIn` is (0, -2) and
    // `sideOut` is (2, 0). A full reversal counts as a left turn.
    const bool turnsLeft = Cross(directionIn, directionOut) >= 0;
    const double outward = turnsLeft ? pen.halfWidth : -pen.halfWidth;
    const vec2d sideIn = RightOf(directionIn) * outward;
    const vec2d sideOut = RightOf(directionOut) * outward;
    if (join != SE_LineJoin::Bevel && join != SE_LineJoin::Miter)
        return DrawRoundJoin(pen, {point, angle, turnsLeft, directionIn, directionOut, sideIn, sideOut});

    Fan fan(point, {{}, sideIn});
    // `angle` is the turn, so the segments enclose pi minus it. With 10 degrees, turns above 170
    // are bevelled, which also keeps the cosine below away from zero.
    if (join == SE_LineJoin::Miter && angle <= kPi<double> - mMiterAngle) {
        const double tipDistance = pen.halfWidth / std::cos(angle / 2);
        const double bevelDistance = pen.halfWidth * std::cos(angle / 2);
        // The limit is a distance from the line's point. For a right angle and half width 2 the
        // tip is 2.83 away and the bevel 1.41. A limit of 3 gives the full tip; a limit of 2 cuts
        // it off at distance 2, with `reach` 0.83; a limit of 1 leaves the plain bevel.
        if (pen.stroke.miterLimit > tipDistance) {
            fan.Add(sideIn + directionIn * (tipDistance * std::sin(angle / 2)));
        } else if (pen.stroke.miterLimit > bevelDistance) {
            const double reach = (pen.stroke.miterLimit - bevelDistance) / std::sin(angle / 2);
            fan.Add(sideIn + directionIn * reach);
            fan.Add(sideOut - directionOut * reach);
        }
    }
    fan.Add(sideOut);
    fan.Draw(*this, pen, turnsLeft);
}

void GeometryRenderer::DrawRoundJoin(const LinePen& pen, const Wedge& wedge) const {
    // Steps are counted per half circle. Half width 4 gives 8 of 22.5 degrees, so a turn of 60
    // gets arc points at 22.5 and 45, and `sideOut` closes the last 15. A reversal at 36 steps
    // fills the fan exactly: 36 arc points, the centre and both sides.
    const double step = kPi<double> / Steps(4 * std::sqrt(pen.halfWidth), 4);

    Fan fan(wedge.point, {{}, wedge.sideIn});
    if (wedge.angle > step) fan.AddArc(wedge.sideIn, wedge.directionIn * pen.halfWidth, step, int(wedge.angle / step));
    fan.Add(wedge.sideOut);
    fan.Draw(*this, pen, wedge.turnsLeft);
}

void GeometryRenderer::DrawPointSymbol(const LinePen& pen, const vec3d& point, const vec2d& offset) const {
    const vec2d right = RightOf(offset);
    // Both outlines are convex and clockwise, so the first corner can serve as the fan's centre.
    if (pen.stroke.startCap == SE_LineCap::Triangle)
        Fan(point, {right, -offset, -right, offset}).Draw(*this, pen);
    else if (pen.stroke.startCap == SE_LineCap::Square)
        Fan(point, {right - offset, -right - offset, -right + offset, right + offset}).Draw(*this, pen);
    else
        DrawRoundDot(pen, point);
}

void GeometryRenderer::DrawRoundDot(const LinePen& pen, const vec3d& point) const {
    const int steps = Steps(std::round(4 * std::sqrt(pen.halfWidth)), 2);
    const vec2d radius(pen.halfWidth, 0);

    Fan fan(point, {{}, radius});
    // The circle runs anticlockwise, hence the flip when it is drawn. `radius` is added again at
    // the end to close it without a rounding gap.
    fan.AddArc(radius, LeftOf(radius), kTwoPi<double> / steps, steps - 1);
    fan.Add(radius);
    fan.Draw(*this, pen, true);
}

void GeometryRenderer::DrawPolygon(const LinePen& pen, std::span<const vec3f> positions, std::span<const vec2f> uv0,
                                   std::span<const vec2f> uv1, bool triangleList, bool flip) const {
    // Indices count from the builder's present size, so it must be read before the vertices are
    // added.
    const int base = pen.vertices.VertexCount();
    const int end = base + int(positions.size());
    pen.vertices.AddVertices(positions, uv0, uv1);

    // Two reversals cancel out. With base 10, a fan of four positions gives (10, 11, 12) and (10,
    // 12, 13), or reversed (10, 12, 11) and (10, 13, 12). Fewer than three positions give no
    // triangle.
    const int reversed = flip != pen.flipWinding;
    for (int second = base + 1; second + 1 < end; second += triangleList ? 3 : 1)
        pen.indices.AddTriangle(triangleList ? second - 1 : base, second + reversed, second + 1 - reversed);
}

} // namespace QEL::Graphics
