#include <qel/platform/symbols/PatternEngine.h>

#include <qel/platform/symbols/LinePath.h>

#include <algorithm>
#include <array>
#include <bit>

namespace QEL::Symbols {
namespace {

/// How many points of a polyline make one step.
std::size_t StrideOf(const SE_RenderPolyline& polyline, int refineLevel) {
    constexpr int kFinest = SE_RenderPolyline::kCircleChords / 4;
    constexpr int kCoarsest = 2;
    return polyline.isCircle ? kFinest / std::bit_floor(unsigned(std::clamp(refineLevel, kCoarsest, kFinest))) : 1;
}

/// One copy of a symbol on a path.
struct Placement {
    const LinePath& path;
    /// The distance at which the symbol's x is 0.
    double origin = 0;
    double stretch = 1;
    /// How far something may overhang an end of the path by rounding alone.
    double slack = 0;

    double Along(double x) const { return origin + x * stretch; }
    bool Holds(double along) const { return path.Begin() - slack <= along && along <= path.End() + slack; }
};

/// The straight path, between two distances, that continues the segment of a vertex.
std::array<PathVertex, 2> Tangent(const PathVertex& vertex, double begin, double end) {
    return {{{vertex.PointAt(begin), begin, vertex.direction, vertex.source},
             {vertex.PointAt(end), end, vertex.direction, vertex.source}}};
}

/// Draws one style. Points of a symbol are handled as (distance along the path, distance to its side).
class PatternEngine {
public:
    PatternEngine(const SE_ApplyContext& context, const SE_RenderStyle& style)
        : mRenderer(context.renderer),
          mParameter(context.parameter),
          mStyle(style),
          mUp(context.parameter.screenSpace ? -1 : 1) {}

    void Lay(const LinePath& path, const SE_RenderLineStyle& rule) {
        if (rule.wrap == SE_WrapMode::Bend || rule.wrap == SE_WrapMode::Rigid) return Repeat(path, rule);

        for (const LinePath& run : path.SplitAtCorners(rule.cornerAngle * kPi<double> / 180))
            Repeat(run, rule);
    }

    void Lay(const LinePath& path, const SE_RenderPointStyle& rule) {
        using enum SE_PointPlacement;
        const auto put = [&](double along) { Put(path.VertexBefore(along), along, rule.aligned); };

        if (rule.placement == Vertices) {
            const std::span<const PathVertex> vertices = path.Vertices();
            const bool isClosed = path.Length() > 0 && vertices.front().point == vertices.back().point;
            for (const PathVertex& vertex : vertices.first(vertices.size() - isClosed))
                put(vertex.distance);
        }
        if (rule.placement == Start || rule.placement == Ends) put(path.Begin());
        if (rule.placement == Middle) put(path.Begin() + path.Length() / 2);
        if (rule.placement == End || rule.placement == Ends) put(path.End());
    }

private:
    void Repeat(const LinePath& path, const SE_RenderLineStyle& rule) {
        const double fitting = path.Length() / rule.repeat;
        const double stretch = rule.wrap == SE_WrapMode::Fit ? fitting / std::max(std::round(fitting), 1.0) : 1;
        const double period = rule.repeat * stretch;
        const double firstOrigin = path.Begin() + rule.start * stretch;

        // The bounds are in single precision, so one more is tried at each end.
        const double first = std::floor((path.Begin() - firstOrigin - mStyle.bounds.mMax.x * stretch) / period);
        const double last = std::ceil((path.End() - firstOrigin - mStyle.bounds.mMin.x * stretch) / period);
        if (!(path.Length() > 0 && period > 0 && last - first < kMaxRepetitions)) return DrawPlain(path);

        // Rounding grows with the period; yet a period far longer than the path must still draw what of it the path
        // covers, so the slack stays a small share of the path.
        constexpr double kSlackPerPeriod = 1e-6;
        constexpr double kSlackPerLength = 1e-3;
        const double slack = std::min(period * kSlackPerPeriod, path.Length() * kSlackPerLength);
        for (int i = 0; i <= last - first && !mParameter.IsOverBudget(); ++i) {
            const double origin = firstOrigin + (first + i) * period;
            if (rule.wrap == SE_WrapMode::Rigid) {
                const auto tangent = Tangent(path.VertexBefore(origin + slack), path.Begin(), path.End());
                DrawSymbol({LinePath(tangent), origin, stretch, slack});
            } else {
                DrawSymbol({path, origin, stretch, slack});
            }
        }
    }

    /// Draws the symbol once, and whole, on a straight path of its own.
    void Put(const PathVertex& vertex, double along, bool aligned) {
        const PathVertex place{vertex.PointAt(along), 0, aligned ? vertex.direction : vec3d(1, 0, 0), vertex.source};
        const double reach = 2 * std::max(std::abs(mStyle.bounds.mMin.x), std::abs(mStyle.bounds.mMax.x)) + 1;
        const auto tangent = Tangent(place, -reach, reach);
        DrawSymbol({LinePath(tangent)});
    }

    void DrawPlain(const LinePath& path) {
        for (const SE_RenderPrimitive& primitive : mStyle.primitives) {
            const auto* polyline = std::get_if<SE_RenderPolyline>(&primitive);
            if (!polyline) continue;

            const std::span<const PathVertex> vertices = path.Vertices();
            mPiece.MoveTo(vertices.front().point);
            for (std::size_t i = 1; i < vertices.size(); ++i)
                mPiece.LineTo(vertices[i].point, vertices[i - 1].source);
            if (mPiece.PointCount() == 1) mPiece.LineTo(vertices.front().point, vertices.front().source);
            mParameter.source = path.Vertices().front().source;
            return Flush(polyline->stroke);
        }
    }

    void DrawSymbol(const Placement& placement) {
        for (const SE_RenderPrimitive& primitive : mStyle.primitives)
            std::visit([&](const auto& shape) { Draw(shape, placement); }, primitive);
    }

    void Draw(const SE_RenderPolyline& polyline, const Placement& placement) {
        const auto placed = [&](const vec2d& point) { return vec2d(placement.Along(point.x), point.y * mUp); };
        const std::size_t stride = StrideOf(polyline, mParameter.refineLevel);

        for (std::size_t i = stride; i < polyline.points.size(); i += stride) {
            vec2d from = placed(polyline.points[i - stride]);
            vec2d to = placed(polyline.points[i]);
            const vec2d wholeTo = to;
            const bool isDrawn = Clip(placement, from, to);

            if (isDrawn) Follow(placement.path, from, to);
            if (!isDrawn || to != wholeTo) Flush(polyline.stroke);
        }
        Flush(polyline.stroke);
    }

    void Draw(const SE_RenderPolygon& polygon, const Placement& placement) {
        const auto fits = [&](const vec2d& point) { return placement.Holds(placement.Along(point.x)); };
        if (!std::ranges::all_of(polygon.points, fits)) return;

        LineBuffer outline;
        for (const vec2d& point : polygon.points) {
            const double along = placement.Along(point.x);
            outline.LineTo(placement.path.VertexBefore(along).PointAt(along, point.y * mUp));
        }
        outline.Close();
        mRenderer.DrawScreenPolygon(&outline, &mParameter, nullptr, polygon.color);
    }

    void Draw(const SE_RenderText& text, const Placement& placement) {
        const double along = placement.Along(text.anchor.x);
        const double width = text.bounds.IsEmpty() ? 0 : text.bounds.mMax.x - text.anchor.x;
        if (!placement.Holds(along) || !placement.Holds(along + width)) return;

        const SE_Matrix frame = placement.path.VertexBefore(along + width / 2).FrameAt(along);
        mRenderer.DrawScreenText(text, &frame, {0, text.anchor.y * mUp, 0}, true, &mParameter);
    }

    /// Cuts a segment to the path's length. False when nothing of it is left, or a mere point of what had a length.
    static bool Clip(const Placement& placement, vec2d& from, vec2d& to) {
        const vec2d step = to - from;
        if (std::abs(step.x) <= placement.slack) return placement.Holds(from.x);

        for (vec2d* point : {&from, &to}) {
            if (placement.Holds(point->x)) continue;
            const double end = std::clamp(point->x, placement.path.Begin(), placement.path.End());
            *point += step * ((end - point->x) / step.x);
        }
        return std::abs(to.x - from.x) > placement.slack;
    }

    /// Continues the piece by a segment, with a point for each vertex of the path that it passes. Each piece of it
    /// names the source of the segment of the path that it runs along, so that a piece that turns a corner is
    /// picked as the line it lies on after the corner.
    void Follow(const LinePath& path, const vec2d& from, const vec2d& to) {
        const std::span<const PathVertex> vertices = path.Vertices();
        int segment = path.SegmentAt(from.x);
        if (mPiece.PointCount() == 0) {
            mPiece.MoveTo(vertices[segment].PointAt(from.x, from.y));
            mParameter.source = vertices[segment].source;
        }

        const auto pass = [&](int vertex, int along) {
            const double share = (vertices[vertex].distance - from.x) / (to.x - from.x);
            mPiece.LineTo(path.CornerPoint(vertex, Lerp(from, to, share).y), vertices[along].source);
        };
        const int lastSegment = int(vertices.size()) - 2;
        for (; segment < lastSegment && vertices[segment + 1].distance < to.x; ++segment)
            pass(segment + 1, segment);
        for (; segment > 0 && vertices[segment].distance > to.x; --segment)
            pass(segment, segment);

        mPiece.LineTo(vertices[segment].PointAt(to.x, to.y), vertices[segment].source);
    }

    void Flush(const SE_LineStroke& stroke) {
        if (mPiece.PointCount() > 0) mRenderer.DrawScreenPolyline(&mPiece, &mParameter, nullptr, stroke);
        mPiece.Clear();
    }

    SE_Renderer& mRenderer;
    StylizationParameter& mParameter;
    const SE_RenderStyle& mStyle;
    /// -1 where y runs downward.
    double mUp;
    /// The contour that is being drawn.
    LineBuffer mPiece;
};

} // namespace

void LaySymbols(const SE_ApplyContext& context, const SE_RenderStyle& style) {
    PatternEngine engine(context, style);
    for (int contour = 0; contour < context.lines.ContourCount() && !context.parameter.IsOverBudget(); ++contour) {
        const std::vector<PathVertex> vertices = MeasureContour(context, contour);
        if (!vertices.empty()) std::visit([&](const auto& rule) { engine.Lay(LinePath(vertices), rule); }, style.rule);
    }
}

} // namespace QEL::Symbols
