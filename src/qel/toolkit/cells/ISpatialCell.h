#pragma once

#include <qel/toolkit/nodes/RenderNodeList.h>

#include <string_view>

namespace QEL::Graphics {

/// A node of a world's tree: it holds member render nodes, one reference each, and owns child cells. A walk meets it
/// like any other spatial node. Members come and go on one thread, never during a walk.
class ISpatialCell : public Identified<ISpatialCell, ISpatialNode, "ISpatialCell"> {
public:
    ISpatialCell* SpatialCell() final { return this; }
    bool HasChildren() const override { return true; }
    bool IsOriginal() const override { return false; }

    /// Files the node in this cell or one below it.
    virtual void AddMember(ARenderNode* node) = 0;
    virtual void AddMembers(const ListOfNodes& nodes);

    /// These two search this cell and all below it, guided by the node's present box.
    virtual ISpatialCell* FindCellContainingNode(ISpatialNode* node) = 0;
    virtual bool RemoveFromTree(ISpatialNode* node) = 0;

    // The members of this cell itself.

    virtual int MemberCount() const = 0;
    virtual ARenderNode* Member(int index) const = 0;
    virtual bool RemoveMember(ARenderNode* node) = 0;
    virtual bool RemoveMember(int index) = 0;
    virtual void RemoveAllMembers() = 0;

    // The shape of the tree.

    virtual bool IsLeaf() const = 0;
    /// Whether a walk may skip the cell. One question, since another thread may split the cell between two.
    virtual bool IsEmptyLeaf() const { return IsLeaf() && MemberCount() == 0; }
    virtual int ChildCount() const = 0;
    virtual ISpatialCell* Child(int index) const = 0;

    virtual int TotalMemberCount() const = 0;
    virtual int TotalInteriorCellCount() const = 0;
    virtual int TotalLeafCellCount() const = 0;

    /// In proportion to the chance that a traversal enters the cell: the sum of its box's three lengths.
    virtual float GeometricProbability() const = 0;
    /// The expected work of traversing the cell and all below it, in members visited times that chance.
    virtual float TotalProbabilityCost() const = 0;

    /// How far the strokes of members' style graphs reach out of their boxes, for a tree that files such members among
    /// the others: the frustum agent grows the cell's box by it, as it grows a member's. Each member's matrix has
    /// carried its model units to world units. Nothing by default.
    struct StrokeReach {
        double pixels = 0;
        double modelUnits = 0;
    };
    virtual StrokeReach ReachOfStrokes() const { return {}; }
    /// Whether `ReachOfStrokes` answers for every member below the cell; a measure of the world walks the members of
    /// one that does not.
    virtual bool KeepsReachOfStrokes() const { return false; }

    /// Whether a walk into the cell would draw nothing, as the flags of the members below it stand. False where the
    /// cell cannot tell, as for a cell that draws more than its members.
    virtual bool ShowsNothing() const { return false; }

    /// Describes the cell on standard output.
    virtual void Dump(bool /*recurse*/, bool /*boxes*/) {}

protected:
    static float SumOfLengths(const SBox3& box);

    /// Writes ">", two blanks for each level, and the text.
    static void DumpLine(int level, std::string_view text);
    static void DumpBox(int level, std::string_view label, const SBox3& box);
};

} // namespace QEL::Graphics
