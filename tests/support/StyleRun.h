#pragma once

#include <qel/agents/drawing/SwapAgent.h>
#include <qel/platform/devices/meshes/SimpleMesh.h>
#include <qel/platform/objects/system/ClassFactory.h>
#include <qel/platform/objects/system/ObjModel.h>
#include <qel/startup/DefaultStyles.h>
#include <qel/stylization/graph/StyleGraph.h>
#include <support/Scenes.h>

namespace QEL::Testing {

/// A new copy of one of the default graphs.
inline AutoPtr<Graphics::StyleGraph> DefaultGraph(const char* name) {
    Graphics::InitStyleGraphs();
    return ObjModel::Factory().Create<Graphics::StyleGraph>(InternA(name));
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
