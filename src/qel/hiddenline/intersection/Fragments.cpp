/*
 * Walks the world through a renderer, first to measure geometry and then to collect it and compute
 * its intersections. Both Run methods call PrepareRenderer, find the agents' parameters by name,
 * and only then call Walk, which relies on the world and camera that PrepareRenderer has checked.
 * Agents and fragment exchange data through those parameters: the box comes back through one, and
 * the root of the tree goes in through another.
 */
#include <qel/hiddenline/intersection/Fragments.h>

#include <qel/hiddenline/intersection/IntersectionEdges.h>
#include <qel/hiddenline/intersection/OccurrenceNode.h>
#include <qel/platform/devices/cameras/IRenderCamera.h>
#include <qel/platform/objects/support/ScopeGuard.h>
#include <qel/scripting/ScriptInterpreter.h>
#include <qel/scripting/ScriptPipeRenderer.h>

namespace QEL::Graphics::IntersectionEdges {

AWalkingFragment::AWalkingFragment(const UString* name, const UString* rendererInput, const UString* defaultAgents)
    : mRendererInput(rendererInput), mDefaultAgents(defaultAgents) {
    Name(name);
    FeatureLevel(kFeatureLevel);
    AddInput("world"_id, EParameterType::World);
    AddInput("camera"_id, EParameterType::Camera);
    AddInput(rendererInput, EParameterType::Renderer);
}

// A renderer of the fragment's own is cloned, not shared, since each run writes to its parameters.
AWalkingFragment::AWalkingFragment(const AWalkingFragment& source)
    : AProcFragment(source),
      mRendererInput(source.mRendererInput),
      mDefaultAgents(source.mDefaultAgents),
      mOwnRenderer(source.mOwnRenderer ? source.mOwnRenderer->Clone() : nullptr) {}

ARenderer* AWalkingFragment::PrepareRenderer() {
    if (!FindInputFromName("world"_id)->AsObject<IWorld>() ||
        !FindInputFromName("camera"_id)->AsObject<IRenderCamera>())
        return nullptr;

    auto* renderer = FindInputFromName(mRendererInput)->AsObject<ARenderer>();
    if (!renderer) {
        // Made at first need and kept for later runs, but passed over whenever the input holds a
        // renderer.
        if (!mOwnRenderer) mOwnRenderer = Make<ScriptPipeRenderer>(mDefaultAgents);
        renderer = mOwnRenderer.Get();
    }
    if (AParameter* threads = renderer->GetParameter("MultiThreaded"_id)) threads->AsBool(IsMultiThreaded());
    return renderer;
}

bool AWalkingFragment::Walk(ARenderer& renderer, AnyPointer context) const {
    const auto* interpreter = context.As<ScriptInterpreter>();
    if (!interpreter) return false;

    FindInputFromName("camera"_id)->AsObject<IRenderCamera>()->Activate(interpreter->DrawContext());
    return renderer.Render(interpreter->DrawContext(), FindInputFromName("world"_id)->AsObject<IWorld>());
}

BoundingBoxFragment::BoundingBoxFragment()
    : Prototype(InterfaceID(), "intersectEdgesBoundsRenderer"_id,
                InternA("DrawFilterAgent,RealizeBoxAgent,FrustumAgent,LODAgent,SwapAgent,"
                        "IntersectionEdges.BoundingBoxFragment.Agent")) {
    AddInput("multiThreaded"_id, EParameterType::Bool)->AsBool(false);
    AddOutput("boundingBox"_id, EParameterType::Box3);
}

bool BoundingBoxFragment::Run(AnyPointer context) {
    ARenderer* renderer = PrepareRenderer();
    // A renderer without the agent has no such parameter and fails here, before the walk. The
    // value is read only after the walk, when the agent has written it.
    const AParameter* box = renderer ? renderer->GetParameter("boundingBox"_id) : nullptr;
    if (!box || !Walk(*renderer, context)) return false;

    EffectiveOutput(0)->AsBox3(box->AsBox3());
    return true;
}

// The culling agent takes the place of the frustum agent, so that geometry out of view is kept
// too. It makes the tree nodes that the geometry agent fills, and so comes before it.
CreationFragment::CreationFragment()
    : Prototype(InterfaceID(), "intersectEdgesRenderer"_id,
                InternA("DrawFilterAgent,RealizeBoxAgent,IntersectionEdges.CreationFragment.CullingAgent,LODAgent,"
                        "SwapAgent,IntersectionEdges.CreationFragment.GeometryAgent")) {
    AddInput("intersectionEdgesWorld"_id, EParameterType::World);
    AddInput("boundingBox"_id, EParameterType::Box3);
    AddInput("multiThreaded"_id, EParameterType::Bool)->AsBool(false);
    AddOutput("intersectionEdgesCount"_id, EParameterType::Int);
}

bool CreationFragment::Run(AnyPointer context) {
    ARenderer* renderer = PrepareRenderer();
    AParameter* box = renderer ? renderer->GetParameter(CullingAgent::BoundingBoxID()) : nullptr;
    AParameter* rootParameter = renderer ? renderer->GetParameter(CullingAgent::RootNodeID()) : nullptr;
    if (!box || !rootParameter) return false;

    OccurrenceNode root(true);
    box->AsBox3(FindInputFromName("boundingBox"_id)->AsBox3());
    rootParameter->AsObject(&root);
    // The renderer outlives this call but the root does not. Declared after the root, the guard
    // clears the parameter before the root is destroyed, also when the walk fails.
    const ScopeGuard forgetRoot([&] { rootParameter->ClearValue(); });
    if (!Walk(*renderer, context)) return false;

    ListOfOccurrencePairs pairs;
    root.FindIntersectionPairs(pairs);
    // May exceed the number of edge nodes, since a pair that crosses nothing has no result.
    EffectiveOutput(0)->AsInt(static_cast<int>(pairs.size()));
    OccurrenceNode::CalculateIntersections(pairs, IsMultiThreaded());

    if (auto* edgesWorld = FindInputFromName("intersectionEdgesWorld"_id)->AsObject<IWorld>()) {
        for (const OccurrencePair& pair : pairs)
            if (pair.result) edgesWorld->Add(pair.result.Get());
    }
    return true;
}

} // namespace QEL::Graphics::IntersectionEdges
