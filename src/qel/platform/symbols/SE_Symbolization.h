#pragma once

#include <qel/platform/symbols/SE_RenderStyle.h>

#include <optional>

namespace QEL::Symbols {

struct SE_ApplyContext;
class SE_Renderer;
struct SymbolDefinition;

struct SE_EvalContext {
    /// Measures the texts.
    SE_Renderer& renderer;
    /// Of the symbol's shapes, along the line and across it. Weights are not scaled.
    vec2d scale{1, 1};
    double unitsPerMillimeter = 1;
};

/// One layer of a definition, and what it comes to at one scale. A copy shares nothing. Any number of threads may apply
/// a style while none evaluates it.
class SE_Style {
public:
    explicit SE_Style(SE_RenderStyle inMillimeters) : mDefinition(std::move(inMillimeters)) {}

    /// Makes the render style anew from the definition.
    void Evaluate(const SE_EvalContext& context);
    /// Null until the style is evaluated.
    SE_RenderStyle* RenderStyle() { return mEvaluated ? &*mEvaluated : nullptr; }

    /// Draws the style along the context's lines; at its true size if it was never evaluated.
    void Apply(const SE_ApplyContext& context) const;

private:
    SE_RenderStyle Evaluated(const SE_EvalContext& context) const;

    SE_RenderStyle mDefinition;
    std::optional<SE_RenderStyle> mEvaluated;
};

/// A definition, ready to be drawn.
struct SE_Symbolization {
    SE_Symbolization() = default;
    explicit SE_Symbolization(const SymbolDefinition& definition);

    /// In drawing order.
    std::vector<SE_Style> styles;
    /// Its millimetres are those of the output device, whatever the map scale.
    bool sizedInDeviceUnits = false;
};

} // namespace QEL::Symbols
