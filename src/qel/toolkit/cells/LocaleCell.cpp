/*
 * Files render nodes by locale, one BSP tree for each, and passes searches and removals to the
 * tree of the node's present locale. Additions find or make that tree and invalidate the cached
 * box, which the next request measures again from the roots. Walks, counts and dumps take the
 * trees in the order of one sorted vector, whose order the lookups rely on.
 */
#include <qel/toolkit/cells/LocaleCell.h>

#include <qel/platform/objects/worlds/ASynchronizedWorldIterator.h>

#include <algorithm>
#include <cstdio>
#include <unordered_map>

namespace QEL::Graphics {

namespace {

// Different locales can share a bucket: addresses 4096 and 4752 both give 37.
std::uintptr_t BucketOf(const ALocale* locale) {
    constexpr std::uintptr_t kBucketCount = 41;
    return reinterpret_cast<std::uintptr_t>(locale) % kBucketCount;
}

constexpr auto kBucketOfTree = [](const auto& tree) { return BucketOf(tree.mLocale); };

class LocaleCellIterator final : public ASynchronizedWorldIterator {
public:
    explicit LocaleCellIterator(const LocaleCell& cell) : mCell(cell) {}

    void MoveFirst(const vec3f&) override { mNext = 0; }
    // `Child` answers null past the last tree, and that ends the walk.
    ISpatialNode* MoveNext() override { return mCell.Child(mNext++); }

private:
    const LocaleCell& mCell;
    int mNext = 0;
};

} // namespace

SBox3 LocaleCell::WorldBox() {
    // Threads of a parallel walk may ask together: one measures, and the others wait and read its
    // result.
    const std::lock_guard lock(mBoxMutex);
    if (!mBoxValid) {
        mBox = SBox3();
        for (const Tree& tree : mTrees)
            mBox.IncludeBox(tree.mRoot->WorldBox());
        mBoxValid = true;
    }
    return mBox;
}

IteratorPtr LocaleCell::GetIterator(ESceneFilter) {
    return MakeIterator<LocaleCellIterator>(*this);
}

BSPCell* LocaleCell::FindTree(const ALocale* locale) const {
    // The bucket only narrows the search; the pointer itself decides.
    for (const Tree& tree : std::ranges::equal_range(mTrees, BucketOf(locale), {}, kBucketOfTree)) {
        if (tree.mLocale == locale) return tree.mRoot.Get();
    }
    return nullptr;
}

// Null, or a spatial node that is no render node, has no tree. A node has to be removed before its
// locale changes, or the search goes to another tree.
BSPCell* LocaleCell::FindTreeOf(ISpatialNode* node) const {
    const ARenderNode* const member = node ? node->RenderNode() : nullptr;
    return member ? FindTree(member->Locale()) : nullptr;
}

BSPCell& LocaleCell::TreeFor(const ALocale* locale) {
    if (BSPCell* const root = FindTree(locale)) return *root;

    // Inserting at the end of the bucket keeps the vector sorted, as the binary searches need, and
    // older trees first within the bucket.
    const auto endOfBucket = std::ranges::upper_bound(mTrees, BucketOf(locale), {}, kBucketOfTree);
    return *mTrees.insert(endOfBucket, {locale, Make<BSPCell>()})->mRoot;
}

void LocaleCell::AddMember(ARenderNode* node) {
    if (!node) return;

    TreeFor(node->Locale()).AddMember(node);
    mBoxValid = false;
}

void LocaleCell::AddMembers(const ListOfNodes& nodes) {
    // Keyed by root and not by index: `TreeFor` may insert into the vector and shift the indices,
    // while the roots stay where they are.
    std::unordered_map<BSPCell*, ListOfNodes> nodesOfTree;
    for (const auto& node : nodes) {
        if (node) nodesOfTree[&TreeFor(node->Locale())].push_back(node);
    }
    // Each tree gets a single call with all its new nodes. The lookup makes an empty list for a
    // tree that has none.
    for (const Tree& tree : mTrees)
        tree.mRoot->AddMembers(nodesOfTree[tree.mRoot.Get()]);
    mBoxValid = false;
}

ISpatialCell* LocaleCell::FindCellContainingNode(ISpatialNode* node) {
    BSPCell* const root = FindTreeOf(node);
    return root ? root->FindCellContainingNode(node) : nullptr;
}

bool LocaleCell::RemoveFromTree(ISpatialNode* node) {
    BSPCell* const root = FindTreeOf(node);
    return root && root->RemoveFromTree(node);
}

BSPCell* LocaleCell::Child(int index) const {
    return index >= 0 && index < ChildCount() ? mTrees[index].mRoot.Get() : nullptr;
}

int LocaleCell::SumOverTrees(int (BSPCell::*count)() const) const {
    int sum = 0;
    for (const Tree& tree : mTrees)
        sum += (*tree.mRoot.*count)();
    return sum;
}

ISpatialCell::StrokeReach LocaleCell::ReachOfStrokes() const {
    StrokeReach largest;
    for (const Tree& tree : mTrees) {
        const StrokeReach reach = tree.mRoot->ReachOfStrokes();
        // Each measure is taken apart, so the result may belong to no single tree: (3, 0) and (1,
        // 5) give (3, 5).
        largest = {std::max(largest.pixels, reach.pixels), std::max(largest.modelUnits, reach.modelUnits)};
    }
    return largest;
}

int LocaleCell::TotalMemberCount() const {
    return SumOverTrees(&BSPCell::TotalMemberCount);
}

int LocaleCell::TotalInteriorCellCount() const {
    // The cell counts itself once it has a tree: two trees with 3 interior cells each give 7.
    // While empty it is one leaf instead.
    return IsLeaf() ? 0 : 1 + SumOverTrees(&BSPCell::TotalInteriorCellCount);
}

int LocaleCell::TotalLeafCellCount() const {
    return IsLeaf() ? 1 : SumOverTrees(&BSPCell::TotalLeafCellCount);
}

void LocaleCell::Dump(bool recurse, bool boxes) {
    if (IsLeaf())
        DumpLine(0, "LocaleCell is leaf");
    else
        std::printf("LocaleCell interior node with %d children:\n", ChildCount());
    if (boxes) DumpBox(0, "  BOX", WorldBox());

    if (!recurse) return;
    for (const Tree& tree : mTrees)
        tree.mRoot->Dump(true, boxes);
}

} // namespace QEL::Graphics
