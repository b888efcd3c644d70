/*
 * Keeps the nodes of a render list in two lists, one meant for a spatial tree and one kept outside
 * it, and makes iterators over both. Adding or changing a tree node only marks the tree as stale,
 * and the next iterator rebuilds it. Removal drops the tree at once. A change to a node comes as a
 * pair of calls: the first records which list the node belongs to, the second moves it if that has
 * changed.
 */
#include <qel/toolkit/worlds/ARenderList.h>

#include <qel/platform/objects/system/ObjModel.h>
#include <qel/platform/objects/threads/Parallel.h>
#include <qel/toolkit/cells/LocaleCell.h>
#include <qel/toolkit/cells/NodeListIterator.h>
#include <qel/toolkit/worlds/SpatialIndex.h>

#include <algorithm>
#include <cmath>

namespace QEL::Graphics {

namespace {

constexpr std::size_t kNodesPerTask = 2048;

/// For each slot, whether a tree can file its node; an empty slot counts as one that it can. Measures the boxes as
/// filing would, on several threads for a long list, and those of groups, which measure their worlds, on this one.
/// Empty when a tree can file every node.
std::vector<std::uint8_t> FindFileable(const ListOfNodes& nodes) {
    constexpr std::uint8_t kGroup = 2;
    // Bytes rather than `bool`, whose vector packs several elements into one byte that tasks could
    // not write independently.
    std::vector<std::uint8_t> fileable(nodes.size());
    const auto judge = [&](std::size_t first, std::size_t end) {
        for (std::size_t i = first; i < end; ++i) {
            ARenderNode* const node = nodes[i].Get();
            fileable[i] = !node ? 1 : node->HasChildren() ? kGroup : SpatialIndex::TreeCanFile(node->WorldBox());
        }
    };
    if (nodes.size() < 2 * kNodesPerTask) {
        judge(0, nodes.size());
    } else {
        // The task count is rounded up: 5000 nodes make three tasks, the last of which covers 4096
        // to 4999. Lists below 4096 nodes never get here.
        ParallelFor(0, (nodes.size() + kNodesPerTask - 1) / kNodesPerTask, [&](std::size_t task) {
            judge(task * kNodesPerTask, std::min(nodes.size(), (task + 1) * kNodesPerTask));
        });
    }
    bool all = true;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        // Replaces the provisional group mark, which would otherwise count as fileable.
        if (fileable[i] == kGroup) fileable[i] = SpatialIndex::TreeCanFile(nodes[i]->WorldBox());
        all = all && fileable[i];
    }
    if (all) fileable.clear();
    return fileable;
}

} // namespace

ARenderList::ARenderList(void* context, AccelerationType type)
    : mContext(context), mUID(ObjModel::NextUID()), mType(type) {}

ARenderList::ARenderList(void* context, bool accelerate)
    : ARenderList(context, accelerate ? AccelerationType::BSP : AccelerationType::None) {}

// The copy shares the nodes but has a UID of its own, and it does not take over the tree.
ARenderList::ARenderList(const ARenderList& other) : ARenderList(other.mContext, other.mType) {
    mTreeNodes = other.mTreeNodes;
    mOutsideNodes = other.mOutsideNodes;
    // The copy holds the groups too, and nothing holds the copy yet: no loop to refuse, only copies to note.
    for (const RenderNodeList* list : {&mTreeNodes, &mOutsideNodes})
        for (const AutoPtr<ARenderNode>& node : list->Slots())
            if (node) NotePlacement(*this, *node, true);
}

bool ARenderList::AddNode(ARenderNode* node) {
    // Asked before anything is filed, so a refused node leaves both lists as they were.
    if (!node || !NoteDirectAdd(*node)) return false;

    File(*node);
    return true;
}

void ARenderList::File(ARenderNode& node) {
    const bool outside = KeptOutsideTrees(node);
    ListOf(outside).Add(node);
    // Nodes outside the tree reach the iterator straight from their own list, so adding one leaves
    // the tree valid.
    if (!outside) mCompiled = false;
    InvalidateWorldBox();
}

bool ARenderList::RemoveNode(ARenderNode* node) {
    if (!node) return false;

    const bool outside = KeptOutsideTrees(*node);
    // The node may have been filed under an earlier answer of `KeptOutsideTrees`, so the other
    // list is tried as well. If neither has it, no removal is noted.
    if (!RemoveFrom(outside, *node) && !RemoveFrom(!outside, *node)) return false;
    NoteDirectRemove(*node);
    return true;
}

bool ARenderList::RemoveFrom(bool outside, const ARenderNode& node) {
    if (!ListOf(outside).Remove(node)) return false;

    if (!outside) {
        ForgetTree(); // It holds the node too.
        mCompiled = false;
    }
    InvalidateWorldBox();
    return true;
}

void ARenderList::Clear() {
    ClearNotifiers();
    ForgetPlacements(*this);
    mTreeNodes.Clear();
    // `mCompiled` may stay true, as an empty list needs no tree. Filing the next tree node clears
    // it.
    ForgetTree();
    mOutsideNodes.Clear();
    InvalidateWorldBox();
}

void ARenderList::NodeAboutToChange(ISpatialNode* spatialNode, ChangeFlags) {
    const ARenderNode* const node = spatialNode ? spatialNode->RenderNode() : nullptr;
    // The placement must be noted now, because after the change `KeptOutsideTrees` can tell only
    // the new one.
    if (node) mChanges.push_back({node, KeptOutsideTrees(*node)});
}

void ARenderList::NodeChanged(ISpatialNode* spatialNode, ChangeFlags flags) {
    // Holds the node, since taking it out of its old list below might release the last reference
    // before it is filed again.
    const AutoPtr<ARenderNode> node = spatialNode ? spatialNode->RenderNode() : nullptr;
    if (!node) return;

    const bool outside = KeptOutsideTrees(*node);
    if (HasAny(flags, ChangeFlags::AffectingWorldBox)) {
        InvalidateWorldBox();
        if (!outside) mCompiled = false;
    }
    // A new graph may lay a stroke that reaches further out of the node's box, which the cells above it must take.
    if (HasAny(flags, ChangeFlags::StyleGraph) && !outside) mCompiled = false;

    const auto change = std::ranges::find(mChanges, node.Get(), &NodeInChange::mNode);
    if (change == mChanges.end()) return;

    const bool wasOutside = change->mWasOutside;
    mChanges.erase(change);
    // Repeats until the old list has no entry of the node left. `File` puts it into the other
    // list, so the loop comes to an end.
    while (wasOutside != outside && RemoveFrom(wasOutside, *node))
        File(*node);
}

IteratorPtr ARenderList::GetIterator(ESceneFilter filter) {
    if (filter == ESceneFilter::Selection) return nullptr;
    if (IsEmpty()) return MakeIterator<EmptyIterator>();

    // Threads that ask at the same time wait here, and the first one builds the tree for all of
    // them.
    const std::lock_guard lock(mCompileMutex);
    mTreeNodes.Compress();
    mOutsideNodes.Compress();
    if (mType == AccelerationType::None)
        return MakeIterator<NodeListIterator>(nullptr, mTreeNodes.Slots(), mOutsideNodes.Slots());

    if (!mCompiled) CompileBSP();
    // The tree, the nodes it could not file and those kept outside together make up the whole
    // list.
    return MakeIterator<NodeListIterator>(mRoot.Get(), mUnfiledNodes, mOutsideNodes.Slots());
}

void ARenderList::Acceleration(AccelerationType type) {
    // Setting the same type again keeps the tree.
    if (std::exchange(mType, type) == type) return;

    ForgetTree();
    mCompiled = false;
}

void ARenderList::ForgetTree() {
    mRoot.Reset();
    mUnfiledNodes.clear();
}

void ARenderList::CompileBSP() {
    ForgetTree();
    if (mType != AccelerationType::None && !mTreeNodes.IsEmpty()) {
        if (mType == AccelerationType::BSP)
            mRoot = Make<BSPCell>();
        else
            mRoot = Make<LocaleCell>();

        const ListOfNodes& nodes = mTreeNodes.Slots();
        const std::vector<std::uint8_t> fileable = FindFileable(nodes);
        if (fileable.empty()) {
            mRoot->AddMembers(nodes);
        } else {
            ListOfNodes filed;
            filed.reserve(nodes.size());
            for (std::size_t i = 0; i < nodes.size(); ++i) {
                // Empty slots are dropped, and nodes that the tree cannot take go to a plain list
                // that the iterator is given beside the root.
                if (nodes[i]) (fileable[i] ? filed : mUnfiledNodes).push_back(nodes[i]);
            }
            mRoot->AddMembers(filed);
        }
    }
    mCompiled = true;
}

// Tells the tree's cost as a share of visiting each member in a plain list. With 100 members and a
// probability of 0.5 the plain cost is 50, so a tree cost of 10 gives 0.2. An uncompiled list
// counts as plain, at 1, and a compiled one without a tree as 0.
float ARenderList::GetCost() const {
    if (!mCompiled) return 1.0f;
    if (!mRoot) return 0.0f;

    // A box without end makes both terms infinite, and leaves no share to tell.
    const float costOfPlainList = float(mRoot->TotalMemberCount()) * mRoot->GeometricProbability();
    const float share = mRoot->TotalProbabilityCost() / costOfPlainList;
    // A plain cost of zero leaves the quotient infinite or not a number, and the answer is then 1
    // as well.
    return costOfPlainList > 0.0f && std::isfinite(share) ? share : 1.0f;
}

} // namespace QEL::Graphics
