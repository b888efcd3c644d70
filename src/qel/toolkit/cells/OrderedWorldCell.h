#pragma once

#include <qel/toolkit/cells/ISpatialCell.h>

namespace QEL::Graphics {

/// A cell of an `OrderedWorld`: it has either members or children, both in the order of their arrival, and never loses
/// any. Its box encloses all that lay below it when that was added.
class OrderedWorldCell final : public ISpatialCell {
public:
    OrderedWorldCell(int leafCapacity, int fanOut) : mLeafCapacity(leafCapacity), mFanOut(fanOut) {}

    SBox3 WorldBox() override { return mBox; }
    /// The largest of its members' and of the cells below it, as they were added.
    StrokeReach ReachOfStrokes() const override { return mReach; }
    bool KeepsReachOfStrokes() const override { return true; }

    /// Yields the members only: the world's own iterator reaches the children. The filter is not used.
    IteratorPtr GetIterator(ESceneFilter filter) override;
    using ISpatialCell::GetIterator;

    /// Does nothing for null, or when the cell is full.
    void AddMember(ARenderNode* node) override;
    bool IsFull() const { return MemberCount() >= mLeafCapacity; }

    ISpatialCell* FindCellContainingNode(ISpatialNode*) override { return this; }
    bool RemoveFromTree(ISpatialNode*) override { return false; }

    int MemberCount() const override { return int(mMembers.size()); }
    int NumNodes() const { return MemberCount(); }
    /// Null for an index out of range.
    ARenderNode* Member(int index) const override;
    bool RemoveMember(ARenderNode*) override { return false; }
    bool RemoveMember(int) override { return false; }
    void RemoveAllMembers() override {}

    bool IsLeaf() const override { return !mMembers.empty(); }
    int ChildCount() const override { return int(mChildren.size()); }
    /// Null for an index out of range.
    OrderedWorldCell* Child(int index) const override;
    OrderedWorldCell* LastChild() const { return Child(ChildCount() - 1); }
    OrderedWorldCell* Parent() const { return mParent; }

    /// Appends a child, and grows by its box.
    void SetChild(AutoPtr<OrderedWorldCell> child);
    bool HasMaxChildren() const { return ChildCount() >= mFanOut; }
    /// The child before this one or, for a first child, the cell before the nearest ancestor that has one.
    OrderedWorldCell* PrevChild(const OrderedWorldCell* child) const;

    int TotalMemberCount() const override;
    int TotalInteriorCellCount() const override { return 0; }
    int TotalLeafCellCount() const override { return 0; }
    float GeometricProbability() const override { return SumOfLengths(mBox); }
    float TotalProbabilityCost() const override { return GeometricProbability() * float(MemberCount()); }

private:
    void UpdateWorldBox(const SBox3& box);
    void UpdateReach(const StrokeReach& reach);

    int mLeafCapacity;
    int mFanOut;
    ListOfNodes mMembers;
    std::vector<AutoPtr<OrderedWorldCell>> mChildren;
    OrderedWorldCell* mParent = nullptr;
    SBox3 mBox;
    StrokeReach mReach;
};

} // namespace QEL::Graphics
