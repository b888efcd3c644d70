#include <qel/stylization/graph/StyleGraph.h>

#include <qel/platform/devices/system/Sys.h>
#include <qel/stylization/engine/StylizationEngine.h>
#include <qel/stylization/fragments/SpaceFragments.h>
#include <qel/stylization/fragments/SymbolFragments.h>
#include <qel/stylization/graph/StyleNames.h>
#include <qel/stylization/renderers/SymbolRenderer.h>
#include <qel/stylization/styles/LineStroke.h>
#include <qel/stylization/styles/LineStyle.h>

#include <algorithm>
#include <optional>

namespace QEL::Graphics {

namespace {

/// Whether the input holds that very object. Asks the object that it holds nothing, for that may be gone.
bool Holds(const AParameter& input, AnyPointer object) {
    const AnyPointer held = input.ObjectAsHeld();
    return held.Object() ? held.Object() == object.Object() : held.As<void>() == object.As<void>();
}

/// Writes only what must change, for walkers of another pass may be running the graph. The inputs follow the engine
/// of the session: the one that a graph kept from an earlier session was freed by its shut-down.
void FillSymbolInputs(const StyleGraph& graph) {
    AParameter* engineInput = graph.Inputs()[StyleParameters::SymbolEngine()];
    if (!engineInput) return;
    ARefCounted* current = Sys::StyleEngine();
    if (!Holds(*engineInput, current)) engineInput->AsObject(current);

    AParameter* rendererInput = graph.Inputs()[StyleParameters::SymbolRenderer()];
    if (!rendererInput) return;
    auto* engine = InterfaceCast<StylizationEngine>(current);
    SymbolRenderer* renderer = engine ? engine->Renderer() : nullptr;
    if (!Holds(*rendererInput, renderer)) rendererInput->AsObject(renderer);
}

/// Whether some member takes the lines to pixels, in which the weight behind it is then laid.
bool TakesLinesToScreen(const StyleGraph& graph) {
    return std::ranges::any_of(graph.GetFragments(), [](const AutoPtr<AFragment>& member) {
        if (InterfaceCast<ModelToScreenLineFragment>(member.Get())) return true;
        const auto* inner = InterfaceCast<StyleGraph>(member.Get());
        return inner && TakesLinesToScreen(*inner);
    });
}

/// Whether the first member that lays symbols takes lines that are in pixels by then, the members taken in their order.
/// Null when no member lays symbols.
std::optional<bool> LaysSymbolsInPixels(const StyleGraph& graph, bool& inPixels) {
    for (const AutoPtr<AFragment>& member : graph.GetFragments()) {
        if (InterfaceCast<ModelToScreenLineFragment>(member.Get()))
            inPixels = true;
        else if (InterfaceCast<ScreenToModelLineFragment>(member.Get()))
            inPixels = false;
        else if (InterfaceCast<SymbolizationFragment>(member.Get()))
            return inPixels;
        else if (const auto* inner = InterfaceCast<StyleGraph>(member.Get()))
            if (const std::optional<bool> laid = LaysSymbolsInPixels(*inner, inPixels)) return laid;
    }
    return std::nullopt;
}

} // namespace

bool StyleGraph::Initialize() {
    if (GetFragments().empty() || IsInitialized()) return true;
    if (!FragmentGraph::Initialize()) return false;

    mStrokeInPixels = TakesLinesToScreen(*this);
    bool inPixels = false;
    mSymbolsInPixels = LaysSymbolsInPixels(*this, inPixels).value_or(mStrokeInPixels);

    for (const auto& member : GetFragments()) {
        if (const auto* fragment = InterfaceCast<StyleFragment>(member.Get()))
            mViewDependent = mViewDependent || fragment->IsViewDependent();
        else if (const auto* graph = InterfaceCast<StyleGraph>(member.Get()))
            mViewDependent = mViewDependent || graph->IsViewDependent();
        else
            return false;

        if (mViewDependent) break;
    }
    return true;
}

StyleGraph::StrokeReach StyleGraph::ReachOfStroke() const {
    double stroke = 0;
    if (const AParameter* input = EffectiveInput(StyleParameters::LineStroke()))
        if (const LineStroke* lineStroke = input->AsObject<LineStroke>()) {
            const Symbols::SE_LineStroke& pen = lineStroke->Description();
            const double halfWeight = pen.weight / 2;
            stroke = pen.join == Symbols::SE_LineJoin::Miter ? std::max(halfWeight, pen.miterLimit) : halfWeight;
        }

    // Symbols stand off the line, and the stroke widens their lines where they lie.
    double symbols = 0;
    if (const AParameter* input = EffectiveInput(StyleParameters::LineStyle()))
        if (const LineStyle* style = input->AsObject<LineStyle>()) {
            const LineStyle::SymbolReach reach = style->ReachOfSymbols();
            symbols = reach.symbols;
            stroke = std::max(stroke, reach.pens);
        }

    if (!(stroke > 0)) stroke = 0;
    if (!(symbols > 0)) symbols = 0;
    if (!IsInitialized()) return {stroke + symbols, stroke + symbols};
    StrokeReach reach;
    (mStrokeInPixels ? reach.pixels : reach.modelUnits) += stroke;
    (mSymbolsInPixels ? reach.pixels : reach.modelUnits) += symbols;
    return reach;
}

bool StyleGraph::FromXML(const StringBuilderA& document) {
    if (!FragmentGraph::FromXML(document)) return false;

    StyleFragment::BuildCacheDependency(*this);
    return true;
}

void StyleGraph::ConnectSymbolEngine(std::uint64_t passID) const {
    if (mConnectedPass == passID) return;

    static std::mutex sMutex;
    const std::lock_guard lock(sMutex);
    FillSymbolInputs(*this);
    mConnectedPass = passID;
}

} // namespace QEL::Graphics
