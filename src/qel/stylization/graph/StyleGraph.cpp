#include <qel/stylization/graph/StyleGraph.h>

#include <qel/platform/devices/system/Sys.h>
#include <qel/stylization/engine/StylizationEngine.h>
#include <qel/stylization/graph/StyleNames.h>
#include <qel/stylization/renderers/SymbolRenderer.h>

namespace QEL::Graphics {

namespace {

/// Writes only what must change, for walkers of another pass may be running the graph.
void FillSymbolInputs(const StyleGraph& graph) {
    AParameter* engineInput = graph.Inputs()[StyleParameters::SymbolEngine()];
    if (!engineInput) return;
    if (!engineInput->HasValue() && Sys::StyleEngine()) engineInput->AsObject(Sys::StyleEngine());

    AParameter* rendererInput = graph.Inputs()[StyleParameters::SymbolRenderer()];
    StylizationEngine* engine = rendererInput ? engineInput->AsObject<StylizationEngine>() : nullptr;
    if (!engine) return;

    SymbolRenderer* renderer = engine->Renderer();
    if (rendererInput->AsObject<SymbolRenderer>() != renderer) rendererInput->AsObject(renderer);
}

} // namespace

bool StyleGraph::Initialize() {
    if (GetFragments().empty() || IsInitialized()) return true;
    if (!FragmentGraph::Initialize()) return false;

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
