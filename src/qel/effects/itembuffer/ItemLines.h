#pragma once

// The one numbering of segments and polylines that all the walks of the item buffer share.

#include <qel/pipeline/AAgent.h>
#include <qel/platform/objects/support/FunctionRef.h>

namespace QEL::Devices {
class SimpleMesh;
}

namespace QEL::Graphics {

class LineConnectivity;

/// The segments of a line list, read through its indices, polyline by polyline. Without a connectivity every segment
/// is a polyline; with one, segments that no record names, or that the mesh lacks, are left out.
struct ItemLines {
    struct Segment {
        vec3f start;
        vec3f end;
    };

    /// The segments from `begin` up to, but without, `end`.
    struct Chain {
        int begin = 0;
        int end = 0;
        bool isClosed = false;
    };

    /// Empty for a mesh of another type.
    ItemLines(const SimpleMesh& mesh, const LineConnectivity* connectivity);

    std::vector<Segment> segments;
    std::vector<Chain> polylines;
};

/// An agent that deals with the line meshes of render nodes, in a serial walk. It never prunes.
class ALineItemAgent : public AAgent {
public:
    bool BeginPass(ADrawContext&, IWorld*, bool) override { return false; }

protected:
    /// The slot of the item in its state, its mesh at the state's level of detail, and its connectivity or null.
    using ItemVisitor = FunctionRef<void(AutoPtr<IRenderItem>&, SimpleMesh&, const LineConnectivity*)>;

    /// Null for a state that is to be passed over.
    static ARenderNode* NodeToVisit(const TraversalState& state);
    /// Lists and strips alike; nothing for a state that is to be passed over.
    static void ForEachLineItem(TraversalState& state, ItemVisitor visit);
};

/// Walks the lines in view that the nodes cache under `inputType`, or for an empty one their own, and shows them to
/// `agents`. Every such walk of one world in one view meets the same items in the same order.
void WalkLines(ADrawContext& context, IWorld& world, std::wstring_view inputType, const ListOfAgents& agents);

/// Runs a walk of the item buffer with `agents` over the nodes as the host added them, which hold the lines'
/// connectivities and take the results, where a merged mesh would have neither; those that are hidden or excluded are
/// left out. The context's scene filter is as it was afterwards.
void RunOverAddedNodes(ADrawContext& context, ListOfAgents agents, TraversalStatePtr state, IWorld& world);

} // namespace QEL::Graphics
