#pragma once

#include <qel/agents/drawing/SwapAgent.h>
#include <qel/platform/devices/meshes/SimpleMesh.h>
#include <qel/platform/objects/system/ClassFactory.h>
#include <qel/platform/objects/system/ObjModel.h>
#include <qel/startup/DefaultStyles.h>
#include <qel/stylization/graph/StyleGraph.h>
#include <qel/stylization/graph/StyleNames.h>
#include <qel/stylization/styles/LineStroke.h>
#include <qel/stylization/styles/LineStyleCache.h>
#include <support/Scenes.h>

namespace QEL::Testing {

/// A new copy of one of the default graphs.
inline AutoPtr<Graphics::StyleGraph> DefaultGraph(const char* name) {
    Graphics::InitStyleGraphs();
    return ObjModel::Factory().Create<Graphics::StyleGraph>(InternA(name));
}

/// Draws the gas-main symbols, which hold a text, along lines, in a stroke of that colour (0xAARRGGBB).
inline AutoPtr<Graphics::StyleGraph> SymbolsAlongLines(std::uint32_t color) {
    using namespace Graphics;
    InitStyleGraphs();
    const auto stroke = Make<LineStroke>();
    stroke->LineColor(color);
    const auto graph = ObjModel::Factory().Create<StyleGraph>(StyleGraphs::ScreenSymbolizationGraph());
    graph->Input(StyleParameters::LineStroke())->AsObject(stroke);
    graph->Input(StyleParameters::LineStyle())
        ->AsObject(LineStyleCache::Current()->Acquire(L":/symbols/GasMain.xml", 1.5, 1.5, ESymbolWrapMode::AsDefined,
                                                      false, true));
    return graph;
}

/// What the swap agent makes of a node under a graph. `attached` stands for the items of earlier agents.
inline Devices::ListOfRenderables Stylize(Devices::ADrawContext& context, const AutoPtr<Graphics::ARenderNode>& node,
                                          const AutoPtr<Graphics::StyleGraph>& graph,
                                          const Devices::ListOfRenderables& attached = {}) {
    node->AttachedStyleGraph(graph.Get());
    const Graphics::TraversalStatePtr state = StateAt(context, {node});
    state->mRenderItems.assign(attached.begin(), attached.end());

    const auto agent = Make<Graphics::SwapAgent>();
    IteratorPtr extra;
    agent->BeginPass(context, nullptr, false);
    agent->Visit(context, *state, extra);
    return {state->mRenderItems.begin(), state->mRenderItems.end()};
}

} // namespace QEL::Testing
