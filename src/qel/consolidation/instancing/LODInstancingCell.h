#pragma once

#include <qel/toolkit/cells/BSPCell.h>

namespace QEL::Graphics::Instancing {

class LODInstancingNode;
class LODInstancingWorld;

/// A cell of the instancing world; its members are `OccurrenceNode`s. It splits later than a plain cell, and takes back
/// the members of children that stay small, since only the members of one cell can share a draw.
class LODInstancingCell final : public Identified<LODInstancingCell, BSPCell, "LODInstancingCell"> {
public:
    /// The world owns the tree.
    explicit LODInstancingCell(LODInstancingWorld& world, BSPCell* parent = nullptr, int level = 0, int capacity = 0);
    ~LODInstancingCell() override;

    LODInstancingWorld& World() const { return mWorld; }
    /// Null until the first member arrives.
    LODInstancingNode* InstancingNode() const { return mInstancingNode.Get(); }

    /// Splits the cell if that is due. The raw filter yields the members, any other the instancing node in their place;
    /// then come the far child and the near one.
    IteratorPtr GetIterator(ESceneFilter filter) override;
    using BSPCell::GetIterator;

    void RemoveAllMembers() override;
    /// Its node draws only what the members give.
    bool ShowsNothing() const override { return ShowsNoMember(); }

private:
    AutoPtr<BSPCell> CreateBSPCell(BSPCell* parent, int level, int capacity, ESplitStrategy) override;
    void MemberAdded(ARenderNode* node) override;
    void MemberRemoved(ARenderNode* node) override;
    void PreSplit() override;
    void PostSplit() override { ReclaimSmallChildren(); }
    void DumpImp() override;

    void DumpLevel(int level) const;

    LODInstancingWorld& mWorld;
    AutoPtr<LODInstancingNode> mInstancingNode;
};

} // namespace QEL::Graphics::Instancing
