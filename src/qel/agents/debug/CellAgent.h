#pragma once

#include <qel/pipeline/AAgent.h>

namespace QEL::Graphics {

/// Shows how a world is walked by drawing the edges of world boxes: the first of a pass in red, and the later ones
/// ever darker, down to black at the number that the previous pass drew.
///
/// Parameters, all false at first: "Draw Leaf Cells", "Draw Interior Cells", "Draw Object Boxes", and "Skip Geometry",
/// which hides all but cells from the agents behind.
class CellAgent : public AgentPrototype<CellAgent, AAgent, "CellAgent"> {
public:
    CellAgent();

    bool BeginPass(ADrawContext& context, IWorld* world, bool multiThreaded) override;
    EAgentControl Visit(ADrawContext& context, TraversalState& state, IteratorPtr& extra) override;
    void EndPass(ADrawContext& context, IWorld* world) override;

private:
    vec4f NextColor();

    bool mDrawsLeafCells = false;
    bool mDrawsInteriorCells = false;
    bool mDrawsObjectBoxes = false;
    bool mSkipsGeometry = false;
    std::atomic<int> mBoxCount = 0;
    int mPreviousCount = 1;
};

} // namespace QEL::Graphics
