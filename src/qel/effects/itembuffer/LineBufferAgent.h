#pragma once

#include <qel/effects/itembuffer/ItemLines.h>

namespace QEL::Graphics {

/// One entry for each segment, in device coordinates. The segments of a polyline share an id; 0 marks an empty entry.
struct SegmentTable {
    explicit SegmentTable(std::size_t capacity) : starts(capacity), ends(capacity), ids(capacity) {}

    std::vector<vec2f> starts;
    std::vector<vec2f> ends;
    std::vector<std::uint32_t> ids;
};

/// "VE_LineBufferAgent": fills a table with the segments of the line lists that it meets, with ids from 1, and empties
/// the rest of it. Segments that do not fit are dropped. One that passes behind the eye is cut before it, and one
/// that so has nothing to show leaves its entry empty.
class LineBufferAgent : public AgentPrototype<LineBufferAgent, ALineItemAgent, "LineBufferAgent"> {
public:
    /// Borrowed for the following walks; may be null.
    void Table(SegmentTable* table) { mTable = table; }

    bool BeginPass(ADrawContext& context, IWorld* world, bool multiThreaded) override;
    EAgentControl Visit(ADrawContext& context, TraversalState& state, IteratorPtr& extra) override;

    /// `matrix` maps the mesh to clip coordinates.
    void ProcessMesh(const SimpleMesh& mesh, const mat4f& matrix, const LineConnectivity* connectivity);

private:
    SegmentTable* mTable = nullptr;
    std::size_t mCount = 0;
    std::uint32_t mNextID = 1;
};

} // namespace QEL::Graphics
