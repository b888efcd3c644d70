/*
 * Fills a tree of cells from the left: nodes go into the rightmost leaf until it is full, then a
 * new leaf is hung to its right. The iterator runs the other way and hands out cells, not their
 * members. Both rely on the root having a leaf from the start.
 */
#include <qel/toolkit/worlds/OrderedWorld.h>

#include <algorithm>

namespace QEL::Graphics {

namespace {

/// Walks the tree depth first, from right to left.
class OrderedWorldIterator final : public IWorldIterator {
public:
    explicit OrderedWorldIterator(OrderedWorldCell& root) : mRoot(root), mCurrent(&root) {}

    void MoveFirst(const vec3f&) override { mCurrent = &mRoot; }

    ISpatialNode* MoveNext() override {
        // The root is never a leaf, so a leaf has a parent to ask; after null the walk stays ended
        // until `MoveFirst`.
        if (mCurrent) mCurrent = mCurrent->IsLeaf() ? mCurrent->Parent()->PrevChild(mCurrent) : mCurrent->LastChild();
        return mCurrent;
    }

private:
    OrderedWorldCell& mRoot;
    OrderedWorldCell* mCurrent;
};

} // namespace

OrderedWorld::OrderedWorld(int leafCapacity, int fanOut)
    : mLeafCapacity(std::max(leafCapacity, 1)), mFanOut(std::max(fanOut, 2)) {
    Initialize();
}

AutoPtr<OrderedWorldCell> OrderedWorld::NewCell(AutoPtr<OrderedWorldCell> firstChild) const {
    auto cell = Make<OrderedWorldCell>(mLeafCapacity, mFanOut);
    if (firstChild) cell->SetChild(std::move(firstChild));
    return cell;
}

void OrderedWorld::Initialize() {
    mRoot = NewCell(NewCell());
    mCurrentLeaf = mRoot->LastChild();
    InvalidateWorldBox();
}

void OrderedWorld::Clear() {
    ForgetPlacements(*this);
    Initialize();
}

bool OrderedWorld::AddNode(ARenderNode* node) {
    // `NoteDirectAdd` comes last because it may record the node, and a later refusal would leave
    // that record behind.
    if (!node || node->IsCell() || !NoteDirectAdd(*node)) return false;

    if (mCurrentLeaf->IsFull()) GrowTree();
    mCurrentLeaf->AddMember(node);
    InvalidateWorldBox();
    return true;
}

void OrderedWorld::GrowTree() {
    OrderedWorldCell* ancestor = mCurrentLeaf->Parent();
    AutoPtr<OrderedWorldCell> branch = NewCell();
    mCurrentLeaf = branch.Get();

    // The new branch grows one level for each full ancestor, so that all leaves lie equally deep.
    for (; ancestor && ancestor->HasMaxChildren(); ancestor = ancestor->Parent())
        branch = NewCell(branch);
    if (!ancestor) {
        // With a fan-out of 2, the third leaf finds the root full, is wrapped once, and joins the
        // old root under a new one.
        mRoot = NewCell(mRoot);
        ancestor = mRoot.Get();
    }
    ancestor->SetChild(branch);
}

IteratorPtr OrderedWorld::GetIterator(ESceneFilter) {
    return MakeIterator<OrderedWorldIterator>(*mRoot);
}

} // namespace QEL::Graphics
