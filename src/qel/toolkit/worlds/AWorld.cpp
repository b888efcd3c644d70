#include <qel/toolkit/worlds/AWorld.h>

#include <qel/platform/objects/math/SharedMatrix.h>
#include <qel/platform/objects/support/ScopeGuard.h>
#include <qel/stylization/graph/StyleGraph.h>
#include <qel/toolkit/changes/ChangeMark.h>
#include <qel/toolkit/changes/NotifierList.h>
#include <qel/toolkit/nodes/GroupNode.h>
#include <qel/utilities/view/ViewHelper.h>

#include <algorithm>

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
    const ISpatialCell::StrokeReach reach = ReachOfStroke(node);
    return reach.pixels > 0 || reach.modelUnits > 0;
}

ISpatialCell::StrokeReach ReachOfStroke(const ARenderNode& node) {
    ISpatialCell::StrokeReach reach;
    if (const StyleGraph* graph = node.HasAny(NodeFlags::HasStyleGraph) ? node.AttachedStyleGraph() : nullptr) {
        const StyleGraph::StrokeReach stroke = graph->ReachOfStroke();
        reach = {stroke.pixels, stroke.modelUnits};
    }
    if (node.HasAny(NodeFlags::ReachesOutOfBox)) reach.pixels = std::max(reach.pixels, node.ReachInPixels());
    if (node.HasChildren())
        if (const auto* group = InterfaceCast<BaseGroupNode>(&node)) {
            const ISpatialCell::StrokeReach members = group->ReachOfMembers();
            reach = {std::max(reach.pixels, members.pixels), std::max(reach.modelUnits, members.modelUnits)};
        }
    const double modelUnits = reach.modelUnits > 0 ? reach.modelUnits * LargestStretchOf(node.WorldMatrix()) : 0;
    return {std::max(reach.pixels, 0.0), modelUnits};
}

namespace {

void GatherReach(const IteratorPtr& iterator, ISpatialCell::StrokeReach& largest) {
    if (!iterator) return;
    iterator->MoveFirst({});
    while (ISpatialNode* const node = iterator->MoveNext()) {
        ISpatialCell::StrokeReach reach;
        if (ISpatialCell* const cell = node->SpatialCell()) {
            if (!cell->KeepsReachOfStrokes()) {
                GatherReach(node->GetIterator(ESceneFilter::Raw), largest);
                continue;
            }
            reach = cell->ReachOfStrokes();
        } else if (const ARenderNode* const renderNode = node->RenderNode()) {
            // A group without a box may stand here too, and answers for the nodes below it.
            reach = ReachOfStroke(*renderNode);
        }
        largest = {std::max(largest.pixels, reach.pixels), std::max(largest.modelUnits, reach.modelUnits)};
    }
}

} // namespace

ISpatialCell::StrokeReach ReachOfStrokesIn(IWorld& world) {
    ISpatialCell::StrokeReach largest;
    GatherReach(world.GetIterator(ESceneFilter::Raw), largest);
    return largest;
}

// With row vectors a step reaches along an axis as far as that axis's column is long; a row's length is how far one
// model axis goes, which a turn and a stretch exceed.
double LargestStretchOf(const SharedMatrix* matrix) {
    if (!matrix) return 1;
    const mat4d values(matrix->Values());
    double largest = 1;
    for (int column = 0; column < 3; ++column)
        largest = std::max(largest, Length(values.Column(column).XYZ()));
    return largest;
}

namespace {

// Out of line, so that the notice's unwinding stays off the road of the worlds that hang notifiers.

[[gnu::noinline]] bool AddToUnlinked(AWorld& world, ARenderNode& node) {
    const DirectFillNotice notice(world, ChangeFlags::ChildrenToAdd);
    return world.AddNode(&node);
}

[[gnu::noinline]] bool RemoveFromUnlinked(AWorld& world, ARenderNode& node) {
    const DirectFillNotice notice(world, ChangeFlags::ChildrenToRemove);
    return world.RemoveNode(&node);
}

} // namespace

AWorld::~AWorld() {
    ForgetPlacements(*this);
}

bool AWorld::Add(ISpatialNode* spatialNode) {
    ARenderNode* node = spatialNode ? spatialNode->RenderNode() : nullptr;
    // Noted before the world takes the node, so that no other thread closes a loop through it meanwhile.
    if (!node || !NotePlacementUnlessHoldingItself(*this, *node)) return false;

    InvalidateWorldBox();
    const bool added = WithNoted(*node, [&] { return AddLinked(*node); });
    if (!added) NotePlacement(*this, *node, false);
    return added;
}

bool AWorld::WithNoted(const ARenderNode& node, FunctionRef<bool()> change) {
    mNotedNode = &node;
    // Also when the change runs out of memory: a direct add of the node afterwards must be noted.
    const ScopeGuard forget([this] { mNotedNode = nullptr; });
    return change();
}

bool AWorld::AddLinked(ARenderNode& node) {
    if (!mSupportsNotification) return IsHeldByGroups() ? AddToUnlinked(*this, node) : AddNode(&node);

    const auto notifier = Make<DependencyNotifier>(*this);
    NotifierList::Attach(node, notifier);

    const ChangeMark mark(node);
    const bool added = AddNode(&node);
    if (!added) notifier->MarkRemoved();
    return added;
}

bool AWorld::Remove(ISpatialNode* spatialNode) {
    ARenderNode* node = spatialNode ? spatialNode->RenderNode() : nullptr;
    if (!node) return false;

    InvalidateWorldBox();
    // The world may have held the last reference.
    const AutoPtr<ARenderNode> held = node;
    const bool removed = WithNoted(*node, [&] { return RemoveLinked(*node); });
    if (removed) NotePlacement(*this, *node, false);
    return removed;
}

bool AWorld::RemoveLinked(ARenderNode& node) {
    const ChangeMark mark(node, mSupportsNotification ? NodeFlags::Changing : NodeFlags::None);
    if (!mSupportsNotification) return IsHeldByGroups() ? RemoveFromUnlinked(*this, node) : RemoveNode(&node);
    NotifierList::Detach(node, *this);
    return RemoveNode(&node);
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
