#include <qel/toolkit/worlds/AWorld.h>

#include <qel/stylization/graph/StyleGraph.h>
#include <qel/toolkit/changes/ChangeMark.h>
#include <qel/toolkit/changes/NotifierList.h>
#include <qel/toolkit/nodes/GroupNode.h>
#include <qel/utilities/view/ViewHelper.h>

namespace QEL::Graphics {

bool KeptOutsideTrees(const ARenderNode& node) {
    if (node.HasAny(NodeFlags::OutsideTrees)) return true;
    if (!node.HasChildren()) return false;
    const auto* const group = InterfaceCast<BaseGroupNode>(&node);
    return group && GroupHoldsNodesOutsideTrees(*group);
}

bool GroupHoldsNodesOutsideTrees(const BaseGroupNode& group) {
    const auto* const world = InterfaceCast<AWorld>(group.World());
    return world && world->HoldsNodesOutsideTrees();
}

bool StrokeOfGraphReachesOutOfBox(const ARenderNode& node) {
    const StyleGraph* graph = node.AttachedStyleGraph();
    if (!graph) return false;
    const StyleGraph::StrokeReach reach = graph->ReachOfStroke();
    return reach.pixels > 0 || reach.modelUnits > 0;
}

bool AWorld::Add(ISpatialNode* spatialNode) {
    ARenderNode* node = spatialNode ? spatialNode->RenderNode() : nullptr;
    if (!node) return false;

    InvalidateWorldBox();
    if (!mSupportsNotification) return AddNode(node);

    const auto notifier = Make<DependencyNotifier>(*this);
    NotifierList::Attach(*node, notifier);

    const ChangeMark mark(*node);
    const bool added = AddNode(node);
    if (!added) notifier->MarkRemoved();
    return added;
}

bool AWorld::Remove(ISpatialNode* spatialNode) {
    ARenderNode* node = spatialNode ? spatialNode->RenderNode() : nullptr;
    if (!node) return false;

    InvalidateWorldBox();
    const ChangeMark mark(*node, mSupportsNotification ? NodeFlags::Changing : NodeFlags::None);
    if (mSupportsNotification) NotifierList::Detach(*node, *this);
    return RemoveNode(node);
}

void AWorld::SupportsNotification(bool supports) {
    if (supports != mSupportsNotification && Count() == 0) mSupportsNotification = supports;
}

SBox3 AWorld::WorldBox(double time) {
    const std::lock_guard lock(mBoxMutex);
    if (!mBox || mBox->time != time) mBox = TimedBox{time, ComputeWorldBox(time)};
    return mBox->box;
}

SBox3 AWorld::ComputeWorldBox(double time) {
    return Utilities::ViewHelper::GetWorldBox(time, NodeFlags::None, this, true);
}

} // namespace QEL::Graphics
