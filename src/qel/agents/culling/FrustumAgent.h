#pragma once

#include <qel/pipeline/AAgent.h>
#include <qel/toolkit/cells/ISpatialCell.h>

namespace QEL::Graphics {

/// Prunes nodes whose world box lies outside the view or the clipping planes, and notes in the state which planes a
/// box straddles, so that its children are tested against those only. Holds no state.
class FrustumAgent : public AgentPrototype<FrustumAgent, AAgent, "FrustumAgent"> {
public:
    EAgentControl Visit(ADrawContext& context, TraversalState& state, IteratorPtr& extra) override;

    /// Tests the state's box against the planes that its flags name, and against the node's own clipping planes,
    /// which replace the context's. Answers `Outside`, `Inside` or the planes straddled; a node without children
    /// straddles none.
    static TraversalFlags CompareViewBox(const ADrawContext& context, const TraversalState& state, ISpatialNode& node);

private:
    /// As `CompareViewBox`, for a node with a style graph or a reach of its own, or a group with a box: where its box
    /// lies outside, the box grows by what the graph's stroke or the node itself reaches, or those of the nodes below
    /// the group, in pixels as the view places them or in model units, and is tested again.
    static TraversalFlags CompareWidenedBox(const ADrawContext& context, const TraversalState& state,
                                            ARenderNode& node);
    /// For a cell outside the view, as `CompareWidenedBox` with the reach of the strokes of its members.
    static TraversalFlags CompareReachingCell(const ADrawContext& context, const TraversalState& state);
    /// The state's box grown by the reach, its model units carried by the state's matrix, tested again; `Outside`
    /// without a reach.
    static TraversalFlags CompareGrownBox(const ADrawContext& context, const TraversalState& state, ISpatialNode& node,
                                          const ISpatialCell::StrokeReach& reach);
    /// Tests `box` against the planes that the state's flags name and the clipping planes; against the clipping planes
    /// only when `isInView`.
    static TraversalFlags CompareBox(const ADrawContext& context, const TraversalState& state, ISpatialNode& node,
                                     const SBox3& box, bool isInView);
};

} // namespace QEL::Graphics
