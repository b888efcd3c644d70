#include <qel/stylization/graph/StyleGraph.h>

#include <qel/platform/devices/system/Sys.h>
#include <qel/stylization/engine/StylizationEngine.h>
#include <qel/stylization/fragments/SpaceFragments.h>
#include <qel/stylization/graph/StyleNames.h>
#include <qel/stylization/renderers/SymbolRenderer.h>
#include <qel/stylization/styles/LineStroke.h>

#include <algorithm>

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

} // namespace

bool StyleGraph::Initialize() {
    if (GetFragments().empty() || IsInitialized()) return true;
    if (!FragmentGraph::Initialize()) return false;

    mStrokeInPixels = TakesLinesToScreen(*this);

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
    const AParameter* input = EffectiveInput(StyleParameters::LineStroke());
    const LineStroke* stroke = input ? input->AsObject<LineStroke>() : nullptr;
    if (!stroke) return {};

    const Symbols::SE_LineStroke& pen = stroke->Description();
    const double halfWeight = pen.weight / 2;
    const double reach = pen.join == Symbols::SE_LineJoin::Miter ? std::max(halfWeight, pen.miterLimit) : halfWeight;
    if (!(reach > 0)) return {};
    if (!IsInitialized()) return {reach, reach};
    return mStrokeInPixels ? StrokeReach{reach, 0} : StrokeReach{0, reach};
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
