#pragma once

#include <qel/pipeline/AAgent.h>

#include <mutex>

namespace QEL::Devices {
class SimpleMesh;
}

namespace QEL::Graphics {

/// Numbers the polylines of a pass from 1, across all nodes, and writes each one's number into both floats of texture
/// set 0 of its vertices; that channel is added or overwritten. Only line lists are numbered. Polylines are those of
/// the node's line connectivity; without one, every segment is a polyline.
///
/// Result: "LineCount", the number of segments in the last pass.
class LineIDAgent : public AgentPrototype<LineIDAgent, AAgent, "LineIDAgent"> {
public:
    static const UString* LineCountID() { return "LineCount"_id; }

    LineIDAgent();

    bool BeginPass(ADrawContext& context, IWorld* world, bool multiThreaded) override;
    EAgentControl Visit(ADrawContext& context, TraversalState& state, IteratorPtr& extra) override;
    void EndPass(ADrawContext& context, IWorld* world) override;

    /// `polylines` holds the first and the last vertex of each; vertices that the mesh lacks are passed over.
    /// Thread-safe.
    void AddPolylineIDField(SimpleMesh& mesh, std::optional<std::span<const int>> polylines);

private:
    /// Guards the counts, and the meshes, which nodes may share.
    std::mutex mMutex;
    int mNextID = 1;
    int mSegmentCount = 0;
};

} // namespace QEL::Graphics
