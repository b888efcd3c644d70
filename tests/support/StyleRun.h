#pragma once

#include <qel/agents/drawing/SwapAgent.h>
#include <qel/platform/devices/meshes/SimpleMesh.h>
#include <qel/stylization/graph/StyleGraph.h>
#include <support/Scenes.h>

namespace QEL::Testing {

/// A graph of new fragments of those classes, each feeding the next.
template <class... Fragments>
AutoPtr<Graphics::StyleGraph> ChainOf() {
    const AutoPtr<Graphics::StyleFragment> chain[] = {Make<Fragments>()...};
    for (std::size_t i = 1; i < std::size(chain); ++i)
        Devices::FragmentGraph::Connect(chain[i - 1]->Output(0), chain[i]->Input(0));

    const auto graph = Make<Graphics::StyleGraph>();
    graph->AddGraph(chain[std::size(chain) - 1]->Output(0));
    Graphics::StyleFragment::BuildCacheDependency(*graph);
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
