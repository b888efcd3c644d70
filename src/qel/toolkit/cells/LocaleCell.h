#pragma once

#include <qel/toolkit/cells/BSPCell.h>

namespace QEL::Graphics {

/// A cell above one BSP tree for each locale, with no members of its own. A node is filed, and later looked for, in the
/// tree of the locale that it has at that moment.
///
/// Even a parallel walk finishes one tree before it starts the next, so the view changes locale once for each tree.
class LocaleCell : public Identified<LocaleCell, ISpatialCell, "QEL::Graphics::LocaleCell"> {
public:
    /// Does not shrink when a node is removed.
    SBox3 WorldBox() override;

    /// Yields the roots of the trees. The filter is not used.
    IteratorPtr GetIterator(ESceneFilter filter) override;
    using ISpatialCell::GetIterator;

    /// Null is ignored.
    void AddMember(ARenderNode* node) override;
    /// Splits the trees at once.
    void AddMembers(const ListOfNodes& nodes) override;

    ISpatialCell* FindCellContainingNode(ISpatialNode* node) override;
    bool RemoveFromTree(ISpatialNode* node) override;

    int MemberCount() const override { return 0; }
    ARenderNode* Member(int) const override { return nullptr; }
    bool RemoveMember(ARenderNode*) override { return false; }
    bool RemoveMember(int) override { return false; }
    void RemoveAllMembers() override {}

    bool IsLeaf() const override { return mTrees.empty(); }
    int ChildCount() const override { return int(mTrees.size()); }
    /// Null for an index out of range.
    BSPCell* Child(int index) const override;

    int TotalMemberCount() const override;
    int TotalInteriorCellCount() const override;
    int TotalLeafCellCount() const override;
    float GeometricProbability() const override { return 0.0f; }
    float TotalProbabilityCost() const override { return 0.0f; }
    /// The largest of its trees'.
    StrokeReach ReachOfStrokes() const override;
    bool KeepsReachOfStrokes() const override { return true; }

    void Dump(bool recurse, bool boxes) override;

private:
    struct Tree {
        const ALocale* mLocale;
        AutoPtr<BSPCell> mRoot;
    };

    BSPCell* FindTree(const ALocale* locale) const;
    BSPCell* FindTreeOf(ISpatialNode* node) const;
    BSPCell& TreeFor(const ALocale* locale);
    int SumOverTrees(int (BSPCell::*count)() const) const;

    /// Ordered by the hash bucket of the locale, and within a bucket by age. A tree stays when it becomes empty.
    std::vector<Tree> mTrees;
    SBox3 mBox;
    bool mBoxValid = true;
    std::mutex mBoxMutex;
};

} // namespace QEL::Graphics
