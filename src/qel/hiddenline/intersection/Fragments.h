// The two steps of "IntersectionEdgesFragmentGraph", and their agents.
#pragma once

#include <qel/agents/culling/FrustumAgent.h>
#include <qel/platform/devices/fragments/AProcFragment.h>
#include <qel/platform/devices/fragments/ARenderer.h>
#include <qel/platform/objects/threads/Mutex.h>
#include <qel/toolkit/traversal/ClientTraversalState.h>

namespace QEL::Graphics::IntersectionEdges {

class OccurrenceNode;

/// A fragment that walks its input "world" as seen by "camera", on several threads with "multiThreaded". It takes the
/// renderer of a further input, or else one of its own. A `ScriptInterpreter` must run it.
class AWalkingFragment : public AProcFragment {
protected:
    AWalkingFragment(const UString* name, const UString* rendererInput, const UString* defaultAgents);
    AWalkingFragment(const AWalkingFragment& source);

    /// Null when the world or the camera is missing.
    ARenderer* PrepareRenderer();
    bool Walk(ARenderer& renderer, AnyPointer context) const;
    bool IsMultiThreaded() const { return FindInputFromName("multiThreaded"_id)->AsBool(); }

private:
    const UString* mRendererInput;
    const UString* mDefaultAgents;
    AutoPtr<ARenderer> mOwnRenderer;
};

/// Gives in "boundingBox" the box of the geometry in view whose edges are missing or out of date. A renderer in
/// "intersectEdgesBoundsRenderer" must have the fragment's agent.
class BoundingBoxFragment
    : public Prototype<BoundingBoxFragment, AWalkingFragment, "IntersectionEdges.BoundingBoxFragment"> {
public:
    /// Leaves that box in its result "boundingBox".
    class Agent : public Prototype<Agent, AAgent, "IntersectionEdges.BoundingBoxFragment.Agent"> {
    public:
        Agent();
        Agent(const Agent& source);

        bool BeginPass(ADrawContext& context, IWorld* world, bool multiThreaded) override;
        EAgentControl Visit(ADrawContext& context, TraversalState& state, IteratorPtr& extra) override;
        void EndPass(ADrawContext& context, IWorld* world) override;

    private:
        SBox3 mBox;
        Threads::SpinMutex mLock;
    };

    BoundingBoxFragment();

    bool Run(AnyPointer context) override;
};

/// Computes the missing edges of all the geometry that meets "boundingBox", in view or not, and stores them with its
/// nodes. The new edge nodes also go into "intersectionEdgesWorld", if there is one; taking them out again is left to
/// the host. A renderer in "intersectEdgesRenderer" must have the fragment's two agents.
///
/// "intersectionEdgesCount" counts the pairs that were tested, each geometry against itself included.
class CreationFragment : public Prototype<CreationFragment, AWalkingFragment, "IntersectionEdges.CreationFragment"> {
public:
    /// Prunes what does not meet "IntersectionEdgesBoundingBox". For every other visit it adds a node to the tree
    /// under the `OccurrenceNode` in "IntersectionEdgesRootNode".
    class CullingAgent
        : public Prototype<CullingAgent, FrustumAgent, "IntersectionEdges.CreationFragment.CullingAgent"> {
    public:
        static const UString* RootNodeID() { return "IntersectionEdgesRootNode"_id; }
        static const UString* BoundingBoxID() { return "IntersectionEdgesBoundingBox"_id; }

        CullingAgent();
        CullingAgent(const CullingAgent& source);

        bool BeginPass(ADrawContext& context, IWorld* world, bool multiThreaded) override;
        EAgentControl Visit(ADrawContext& context, TraversalState& state, IteratorPtr& extra) override;
        void EndPass(ADrawContext&, IWorld*) override { mRoot = nullptr; }

    private:
        OccurrenceNode* mRoot = nullptr;
        SBox3 mBox;
    };

    /// Gives that node the box and the triangles of its visit. It belongs behind the swap agent.
    class GeometryAgent
        : public AgentPrototype<GeometryAgent, AAgent, "IntersectionEdges.CreationFragment.GeometryAgent"> {
    public:
        EAgentControl Visit(ADrawContext& context, TraversalState& state, IteratorPtr& extra) override;
    };

    CreationFragment();

    bool Run(AnyPointer context) override;
};

/// Carries down a walk the tree node of the path.
class ClientState
    : public Identified<ClientState, ClientTraversalState, "QEL.Graphics.IntersectionEdges.CullingAgent.ClientState"> {
public:
    AutoPtr<ARefCounted> CloneObject() const override { return Acquire(); }
    AutoPtr<ClientTraversalState> Acquire() const override { return Make<ClientState>(); }
    void Reset(const ClientTraversalState& source) override { CopyFrom(source); }
    void CopyFrom(const ClientTraversalState& source) override {
        mNode = static_cast<const ClientState&>(source).mNode;
    }
    void Activate(ADrawContext&) override {}
    void Clear() override { mNode = nullptr; }

    OccurrenceNode* mNode = nullptr;
};

} // namespace QEL::Graphics::IntersectionEdges
