/*
 * Gathers what the computation needs in two walks. The first unites the boxes of the occurrences
 * without stored edges; the second visits what meets that box and mirrors it as a tree of
 * OccurrenceNode. In that second walk, the culling agent adds the tree node and the geometry agent
 * fills it, so culling has to come first at a visit. The place in the tree travels in the
 * ClientState attached to the traversal state.
 */
#include <qel/hiddenline/intersection/AgentParameters.h>
#include <qel/hiddenline/intersection/Fragments.h>
#include <qel/hiddenline/intersection/OccurrenceNode.h>

namespace QEL::Graphics::IntersectionEdges {

namespace {

/// Null when the class factory does not know the class.
ClientState* AttachClientState(TraversalState& state) {
    return static_cast<ClientState*>(state.Attach(ClientState::InterfaceID()));
}

} // namespace

BoundingBoxFragment::Agent::Agent() {
    DeclareAgentParameter(Results(), "boundingBox"_id, EParameterType::Box3);
}

// The clone shares the parameters but has its own box and lock.
BoundingBoxFragment::Agent::Agent(const Agent& source) : Prototype(), mBox(source.mBox) {
    ShareParameters(source, *this);
}

bool BoundingBoxFragment::Agent::BeginPass(ADrawContext&, IWorld*, bool) {
    // Starts afresh, or the box would go on growing from one pass to the next.
    mBox = {};
    return false;
}

EAgentControl BoundingBoxFragment::Agent::Visit(ADrawContext&, TraversalState& state, IteratorPtr&) {
    if (IEAttribute::GetNodeFromTraversalState(state) && !IEAttribute::Find(state)) {
        // Visits may run on several threads, and the box is common to them.
        const std::lock_guard lock(mLock);
        mBox.IncludeBox(state.mWorldBox);
    }
    return EAgentControl::Continue;
}

void BoundingBoxFragment::Agent::EndPass(ADrawContext&, IWorld*) {
    // Published at the end of the pass, when the visits have made their contributions.
    Results()["boundingBox"_id]->AsBox3(mBox);
}

CreationFragment::CullingAgent::CullingAgent() {
    DeclareAgentParameter(Parameters(), RootNodeID(), EParameterType::Object);
    DeclareAgentParameter(Parameters(), BoundingBoxID(), EParameterType::Box3);
}

CreationFragment::CullingAgent::CullingAgent(const CullingAgent& source) : Prototype() {
    ShareParameters(source, *this);
}

bool CreationFragment::CullingAgent::BeginPass(ADrawContext&, IWorld*, bool) {
    // Read once for the pass, so the visits need not look the parameters up.
    mRoot = Parameters()[RootNodeID()]->AsObject<OccurrenceNode>();
    mBox = Parameters()[BoundingBoxID()]->AsBox3();
    return true;
}

EAgentControl CreationFragment::CullingAgent::Visit(ADrawContext& context, TraversalState& state, IteratorPtr& extra) {
    // A subtree that misses the box holds no occurrence that could cross one still to be computed.
    if (!mRoot || !state.mWorldBox.Intersects(mBox)) return EAgentControl::Prune;

    ClientState* path = AttachClientState(state);
    if (!path) return EAgentControl::SkipAgents;

    // Only for the flags: what lies outside the view may still cross what lies inside.
    if (!state.HasAny(TraversalFlags::Inside | TraversalFlags::Outside)) FrustumAgent::Visit(context, state, extra);

    // On entry, mNode is the tree node of the nearest visited ancestor, or null at the top, where
    // the root stands in. It is then replaced by the new child, under which deeper visits hang
    // theirs.
    OccurrenceNode& parent = path->mNode ? *path->mNode : *mRoot;
    path->mNode = &parent.AddChild(!state.HasAny(TraversalFlags::Outside));
    return EAgentControl::Continue;
}

EAgentControl CreationFragment::GeometryAgent::Visit(ADrawContext&, TraversalState& state, IteratorPtr&) {
    const ClientState* path = AttachClientState(state);
    if (!path) return EAgentControl::SkipAgents;
    // Null means that the culling agent has made no tree node on this path, so there is nothing to
    // fill.
    if (!path->mNode) return EAgentControl::Prune;

    path->mNode->SetState(state);
    return EAgentControl::Continue;
}

} // namespace QEL::Graphics::IntersectionEdges
