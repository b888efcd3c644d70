#pragma once

#include <qel/agents/drawing/SwapAgent.h>
#include <qel/effects/itembuffer/ItemLines.h>
#include <qel/platform/devices/buffers/VertexBufferBuilder.h>
#include <qel/platform/devices/device/resources/TextureStorage.h>
#include <qel/stylization/lines/LineConnectivity.h>

#include <unordered_set>

namespace QEL::Graphics {

/// What a pass says of a segment's run, in the third float of the run's end.
enum class RunFlags : std::uint32_t {
    None = 0,
    /// More of the segment remains to be walked.
    Unfinished = 0x1,
    HasRun = 0x2,
    /// A run that `Extends` goes on from an earlier one that is `Extendable`.
    Extends = 0x4,
    Extendable = 0x8,
    AtSegmentStart = 0x10,
    AtSegmentEnd = 0x20,
};
QEL_FLAGS(RunFlags);

/// A visible stretch of one segment, in device coordinates.
struct IBVisiblePart {
    RunFlags flags = RunFlags::None;
    vec2f start;
    vec2f end;
};

/// For each segment, the parts that were found and are not yet written, in their order.
using VisibleParts = std::vector<std::vector<IBVisiblePart>>;

/// The attachment, under its class id, in which a node's visible lines are collected.
class ItemBufferAgentContainer : public Identified<ItemBufferAgentContainer, ARefCounted, "ItemBufferAgentContainer"> {
public:
    /// A line list. z is 0.1, but 0.9 at the two ends of an open polyline.
    VertexBufferBuilder mBuilder;
    /// The polylines that those lines form.
    AutoPtr<LineConnectivity> mRuns = Make<LineConnectivity>();
    /// What was last made of them.
    AutoPtr<IRenderItem> mItem;
};

/// "VE_ItemBufferAgent": after each pass of "VE_ItemBufferGeomRender", takes in the run that it found for each segment.
/// Once all the segments of a mesh are finished, or after the last pass, it writes them into the node's container.
class ItemBufferAgent : public AgentPrototype<ItemBufferAgent, ALineItemAgent, "ItemBufferAgent"> {
public:
    static constexpr int kPassCount = 10;

    /// The pointers are borrowed. Segment g has texel g of both images, row by row.
    struct PassResults {
        const PixelImage* runStarts = nullptr;
        const PixelImage* runEnds = nullptr;
        VisibleParts* parts = nullptr;
        int number = 0;
        /// How far an unfinished run has overshot its end, in device coordinates.
        float step = 0;
    };

    /// For the next walk. Without them the agent does nothing.
    void Pass(const PassResults& results) { mPass = results; }
    /// Whether all the segments of the last walk were finished.
    bool IsDone() const { return mIsDone; }

    bool BeginPass(ADrawContext& context, IWorld* world, bool multiThreaded) override;
    EAgentControl Visit(ADrawContext& context, TraversalState& state, IteratorPtr& extra) override;
    void EndPass(ADrawContext& context, IWorld* world) override;

    /// Deals with the next mesh of the walk; `source` may be null. True when all its segments are finished.
    bool ProcessLineSegments(const SimpleMesh& mesh, VertexBufferBuilder& builder, const LineConnectivity* source,
                             LineConnectivity& runs);

    static void AddLineSegment(VertexBufferBuilder& builder, const vec3f& start, const vec3f& end);
    /// Small hooks that show where a polyline starts or ends.
    static void AddPolyStartMark(VertexBufferBuilder& builder, const vec3f& point);
    static void AddPolyEndMark(VertexBufferBuilder& builder, const vec3f& point);

private:
    ItemBufferAgentContainer& ContainerFor(ARenderNode& node);
    /// False while the segment is unfinished.
    bool TakeInRun(int segment);
    /// `runs` is null for lines without a connectivity.
    void WritePolyline(const ItemLines::Chain& polyline, VertexBufferBuilder& builder, LineConnectivity* runs);

    PassResults mPass;
    /// The segments of the walk that have a texel and a list of parts.
    int mSegmentLimit = 0;
    int mSegmentBase = 0;
    bool mIsDone = true;
    /// A node below several groups is visited once for each, and collects the lines of all.
    std::unordered_set<const ARenderNode*> mVisited;
};

/// "VE_ItemBufferSwapAgent": in place of realizing a node, makes one line item of its container, and caches it under
/// the attribute `ItemBufferID`, with a connectivity. The items take turns through six colours, and hold only for the
/// view in which they were made. The lines of a node without a `LineConnectivityContainer` are dropped.
class ItemBufferSwapAgent : public AgentPrototype<ItemBufferSwapAgent, SwapAgent, "ItemBufferSwapAgent"> {
public:
    static const UString* ItemBufferID() { return "ItemBuffer"_id; }

    void EndPass(ADrawContext& context, IWorld* world) override;

protected:
    void RealizeNode(ARenderNode& node, ADrawContext& context, TraversalState& state, IteratorPtr& extra) override;

private:
    std::unordered_set<const ARenderNode*> mVisited;
};

} // namespace QEL::Graphics
