#pragma once

// The fragments that give lines a style and a weight. Lines that are wide, or wait for a pattern, pass from one to the
// next as `LineBufferWrapper`s; thin ones become render items at once.

#include <qel/stylization/fragments/AStrokeFragment.h>

#include <optional>

namespace QEL::Symbols {
struct StylizationParameter;
}

namespace QEL::Graphics {

class LineBufferWrapper;
class LineStyle;

/// Lays the symbols of "LineStyle" along line items. Without a style, or when the engine gives up, the lines stay as
/// they are. "LineStroke" replaces the strokes of the symbols, and with "GetEffectInstFromStroke" the strokes give the
/// colour. A stroke is wide above 1 for lines in pixels, and above 0 for others.
class SymbolizationFragment : public Prototype<SymbolizationFragment, AStrokeFragment, "SymbolizationFragment"> {
public:
    /// A subclass gives its own id.
    explicit SymbolizationFragment(const UString* id = InterfaceID());

    bool IsViewDependent() const override { return false; }

    /// From 16 for a node of radius 1 down to 1 for a huge one. -1, for no symbols, for a node without size or at a
    /// level below `lodBound`.
    static int ComputeRefineLevel(float radius, int lod, int lodBound);

protected:
    void LineProcessed(StyleGraphContext& context) override { PickThroughMappings(context); }
    bool ProcessAttribute(StyleGraphContext& context, ARefCounted* element, CacheContainer& out) override;

    /// The style of that input; null unless it has symbols.
    LineStyle* StyleWithSymbols(const UString* input) const;
    static int RefineLevel(const StyleGraphContext& context);
    /// Runs the engine, which there must be. Empty when it gives up.
    std::optional<Symbols::StylizationParameter> Symbolize(const Symbols::LineBuffer& lines, LineStyle& style,
                                                           int refineLevel, bool screenSpace) const;
    static void LineBufferToRenderItems(const StyleGraphContext& context, const LineBufferWrapper& wrapper,
                                        CacheContainer& out);

private:
    /// Converts the wrapper, or hands it on.
    bool ToRenderItems(const StyleGraphContext& context, LineBufferWrapper& wrapper, CacheContainer& out) const;
};

/// Lays the symbols of "LinePattern" along the wrappers of a symbolization, which keep their strokes.
/// A stroke is wide above 1.
class LinePatternFragment : public Prototype<LinePatternFragment, SymbolizationFragment, "LinePatternFragment"> {
public:
    LinePatternFragment() : Prototype(InterfaceID()) {}

    bool IsViewDependent() const override { return true; }

protected:
    bool ProcessAttribute(StyleGraphContext& context, ARefCounted* element, CacheContainer& out) override;

private:
    static bool ToRenderItems(const StyleGraphContext& context, LineBufferWrapper& wrapper, CacheContainer& out);
};

/// Widens each wrapper into triangles; one that gives none is left out. Fails without an engine.
class LineWeightFragment : public Prototype<LineWeightFragment, AStrokeFragment, "LineWeightFragment"> {
public:
    LineWeightFragment() : Prototype(InterfaceID(), EResults::Cacheable) { AddEngineInput(); }

protected:
    void LineProcessed(StyleGraphContext& context) override { PickThroughMappings(context); }
    bool ProcessAttribute(StyleGraphContext& context, ARefCounted* element, CacheContainer& out) override;
};

} // namespace QEL::Graphics
