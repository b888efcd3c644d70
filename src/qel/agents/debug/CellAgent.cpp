/*
 * Copies the parameters into plain flags as a pass begins, so a change made during a pass waits
 * for the next. The number of boxes drawn in one pass scales the colours of the following one.
 */
#include <qel/agents/debug/CellAgent.h>

#include <qel/platform/devices/meshes/DrawManager.h>
#include <qel/toolkit/cells/ISpatialCell.h>

namespace QEL::Graphics {

CellAgent::CellAgent() {
    for (const char* name : {"Draw Leaf Cells", "Draw Interior Cells", "Draw Object Boxes", "Skip Geometry"})
        Parameters().Declare(InternA(name), false);
}

bool CellAgent::BeginPass(ADrawContext&, IWorld*, bool) {
    mBoxCount = 0;
    mDrawsLeafCells = Parameters()["Draw Leaf Cells"_id]->AsBool();
    mDrawsInteriorCells = Parameters()["Draw Interior Cells"_id]->AsBool();
    mDrawsObjectBoxes = Parameters()["Draw Object Boxes"_id]->AsBool();
    mSkipsGeometry = Parameters()["Skip Geometry"_id]->AsBool();
    return mDrawsLeafCells || mDrawsInteriorCells || mDrawsObjectBoxes;
}

EAgentControl CellAgent::Visit(ADrawContext& context, TraversalState& state, IteratorPtr&) {
    const ISpatialCell* cell = state.mpNode->SpatialCell();
    const bool drawsCell = cell && (cell->IsLeaf() ? mDrawsLeafCells : mDrawsInteriorCells);
    if (drawsCell || (!cell && mDrawsObjectBoxes)) DrawManager::DrawBox(context, state.mWorldBox, false, NextColor());

    return mSkipsGeometry && !cell ? EAgentControl::SkipAgents : EAgentControl::Continue;
}

void CellAgent::EndPass(ADrawContext&, IWorld*) {
    mPreviousCount = mBoxCount;
}

vec4f CellAgent::NextColor() {
    // The atomic increment gives each box its own number even when several threads visit at once.
    const auto number = static_cast<float>(mBoxCount++);
    // After a pass of 4 boxes the reds run 1, 0.75, 0.5, 0.25, and a fifth box gets 0. The clamp
    // below keeps further ones from going negative.
    const float progress = mPreviousCount == 0 ? 0 : number / static_cast<float>(mPreviousCount);
    return {std::max(1 - progress, 0.0f), 0, 0, 1};
}

} // namespace QEL::Graphics
