#include <qel/toolkit/worlds/ARenderList.h>

#include <qel/platform/objects/system/ObjModel.h>
#include <qel/toolkit/cells/LocaleCell.h>
#include <qel/toolkit/cells/NodeListIterator.h>

#include <algorithm>

namespace QEL::Graphics {

ARenderList::ARenderList(void* context, AccelerationType type)
    : mContext(context), mUID(ObjModel::NextUID()), mType(type) {}

ARenderList::ARenderList(void* context, bool accelerate)
    : ARenderList(context, accelerate ? AccelerationType::BSP : AccelerationType::None) {}

ARenderList::ARenderList(const ARenderList& other) : ARenderList(other.mContext, other.mType) {
    mTreeNodes = other.mTreeNodes;
    mOutsideNodes = other.mOutsideNodes;
}

bool ARenderList::AddNode(ARenderNode* node) {
    if (!node) return false;

    const bool outside = node->HasAny(NodeFlags::OutsideTrees);
    ListOf(outside).Add(*node);
    if (!outside) mCompiled = false;
    InvalidateWorldBox();
    return true;
}

bool ARenderList::RemoveNode(ARenderNode* node) {
    if (!node) return false;

    const bool outside = node->HasAny(NodeFlags::OutsideTrees);
    return RemoveFrom(outside, *node) || RemoveFrom(!outside, *node);
}

bool ARenderList::RemoveFrom(bool outside, const ARenderNode& node) {
    if (!ListOf(outside).Remove(node)) return false;

    if (!outside) {
        mRoot.Reset(); // It holds the node too.
        mCompiled = false;
    }
    InvalidateWorldBox();
    return true;
}

void ARenderList::Clear() {
    ClearNotifiers();
    mTreeNodes.Clear();
    mRoot.Reset();
    mOutsideNodes.Clear();
    InvalidateWorldBox();
}

void ARenderList::NodeAboutToChange(ISpatialNode* spatialNode, ChangeFlags) {
    const ARenderNode* const node = spatialNode ? spatialNode->RenderNode() : nullptr;
    if (node) mChanges.push_back({node, node->HasAny(NodeFlags::OutsideTrees)});
}

void ARenderList::NodeChanged(ISpatialNode* spatialNode, ChangeFlags flags) {
    const AutoPtr<ARenderNode> node = spatialNode ? spatialNode->RenderNode() : nullptr;
    if (!node) return;

    const bool outside = node->HasAny(NodeFlags::OutsideTrees);
    if (HasAny(flags, ChangeFlags::AffectingWorldBox)) {
        InvalidateWorldBox();
        if (!outside) mCompiled = false;
    }

    const auto change = std::ranges::find(mChanges, node.Get(), &NodeInChange::mNode);
    if (change == mChanges.end()) return;

    const bool wasOutside = change->mWasOutside;
    mChanges.erase(change);
    while (wasOutside != outside && RemoveFrom(wasOutside, *node))
        AddNode(node.Get());
}

IteratorPtr ARenderList::GetIterator(ESceneFilter filter) {
    if (filter == ESceneFilter::Selection) return nullptr;
    if (IsEmpty()) return MakeIterator<EmptyIterator>();

    const std::lock_guard lock(mCompileMutex);
    mTreeNodes.Compress();
    mOutsideNodes.Compress();
    if (mType == AccelerationType::None)
        return MakeIterator<NodeListIterator>(nullptr, mTreeNodes.Slots(), mOutsideNodes.Slots());

    if (!mCompiled) CompileBSP();
    return MakeIterator<NodeListIterator>(mRoot.Get(), mOutsideNodes.Slots());
}

void ARenderList::Acceleration(AccelerationType type) {
    if (std::exchange(mType, type) == type) return;

    mRoot.Reset();
    mCompiled = false;
}

void ARenderList::CompileBSP() {
    mRoot.Reset();
    if (mType != AccelerationType::None && !mTreeNodes.IsEmpty()) {
        if (mType == AccelerationType::BSP)
            mRoot = Make<BSPCell>();
        else
            mRoot = Make<LocaleCell>();
        mRoot->AddMembers(mTreeNodes.Slots());
    }
    mCompiled = true;
}

float ARenderList::GetCost() const {
    if (!mCompiled) return 1.0f;
    if (!mRoot) return 0.0f;

    const float costOfPlainList = float(mRoot->TotalMemberCount()) * mRoot->GeometricProbability();
    return costOfPlainList > 0.0f ? mRoot->TotalProbabilityCost() / costOfPlainList : 1.0f;
}

} // namespace QEL::Graphics
