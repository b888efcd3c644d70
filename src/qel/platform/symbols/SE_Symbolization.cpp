/*
 * Turns styles in millimetres into styles in screen units and hands them to LaySymbols. Evaluate
 * keeps the result for later calls of Apply; until then, Apply makes a temporary one on each call,
 * at scale 1. Evaluated works on a copy of the definition, so scales do not compound when a style
 * is evaluated again.
 */
#include <qel/platform/symbols/SE_Symbolization.h>

#include <qel/platform/symbols/PatternEngine.h>
#include <qel/platform/symbols/SymbolDefinition.h>

namespace QEL::Symbols {
namespace {

/// Takes the primitives of a style from millimetres to screen units, and gathers their bounds.
struct Scaler {
    void operator()(SE_RenderPolyline& polyline) {
        for (vec2d& point : polyline.points)
            Scale(point);
        polyline.stroke.weight *= unitsPerMillimeter;
        polyline.stroke.miterLimit *= unitsPerMillimeter;
    }

    void operator()(SE_RenderPolygon& polygon) {
        for (vec2d& point : polygon.points)
            Scale(point);
    }

    void operator()(SE_RenderText& text) {
        Scale(text.anchor);
        text.height *= std::abs(factors.y);
    }

    void Scale(vec2d& point) {
        point = point * factors;
        bounds.IncludePoint(vec2f(point));
    }

    vec2d factors;
    double unitsPerMillimeter;
    _Box2 bounds{};
};

} // namespace

void SE_Style::Evaluate(const SE_EvalContext& context) {
    mEvaluated = Evaluated(context);
}

SE_RenderStyle SE_Style::Evaluated(const SE_EvalContext& context) const {
    SE_RenderStyle style = mDefinition;
    Scaler scaler{context.scale * context.unitsPerMillimeter, context.unitsPerMillimeter};
    // The scaler is visited by reference, so its bounds gather the points of all primitives.
    for (SE_RenderPrimitive& primitive : style.primitives)
        std::visit(scaler, primitive);

    style.bounds = scaler.bounds;
    // The bounds must be set before this call, which grows them by the texts, and the width is
    // read only after it.
    context.renderer.RealizeStyleBounds(&style);

    if (SE_RenderLineStyle* line = style.LineStyle()) {
        // At 4 units per millimetre and a scale of -1.5, a repeat of 10 becomes 60, while a start
        // of 2 becomes -12.
        line->repeat = line->repeat > 0 ? line->repeat * std::abs(scaler.factors.x) : style.bounds.Width();
        line->start *= scaler.factors.x;
    }
    return style;
}

void SE_Style::Apply(const SE_ApplyContext& context) const {
    if (mEvaluated) return LaySymbols(context, *mEvaluated);

    SE_Renderer& renderer = context.renderer;
    LaySymbols(context, Evaluated({renderer, {1, 1}, renderer.GetScreenUnitsPerMillimeterWorld()}));
}

SE_Symbolization::SE_Symbolization(const SymbolDefinition& definition)
    : styles(definition.layers.begin(), definition.layers.end()), sizedInDeviceUnits(definition.sizedInDeviceUnits) {}

} // namespace QEL::Symbols
