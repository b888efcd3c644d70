#pragma once

#include <qel/consolidation/lod/LODConsolidationNode.h>
#include <qel/toolkit/cells/BSPCell.h>

namespace QEL::Graphics {

/// A cell of a `LODConsolidatedWorld`. A walk meets its `LODConsolidationNode` in place of its members. So that there
/// is much to merge, it splits the later the larger the world is, and takes back the members of a small child.
class LODConsolidationCell final : public Identified<LODConsolidationCell, BSPCell, "LODConsolidationCell"> {
public:
    /// Neither the world nor the parent, which is null for the root, is held.
    explicit LODConsolidationCell(LODConsolidatedWorld& world, BSPCell* parent = nullptr, int level = 0,
                                  int capacity = 0);
    ~LODConsolidationCell() override;

    LODConsolidatedWorld& World() const { return mWorld; }
    /// Null until the cell has had a member.
    LODConsolidationNode* ConsolidationNode() const { return mConsolidationNode.Get(); }

    /// For `Selection` the members themselves, as in any cell.
    IteratorPtr GetIterator(ESceneFilter filter) override;
    using BSPCell::GetIterator;

    void RemoveAllMembers() override;
    /// Its node draws only what the members give.
    bool ShowsNothing() const override { return ShowsNoMember(); }

    /// How many times the usual members a new cell needs to split, in a world of so many nodes.
    static int CapacityFactor(int worldCount);

private:
    AutoPtr<BSPCell> CreateBSPCell(BSPCell* parent, int level, int capacity, ESplitStrategy strategy) override;
    void MemberAdded(ARenderNode* member) override;
    void MemberRemoved(ARenderNode* member) override;
    void PreSplit() override;
    void PostSplit() override;
    void DumpImp() override;
    void DumpBins(const ConsolidationBins& bins) const;

    LODConsolidatedWorld& mWorld;
    AutoPtr<LODConsolidationNode> mConsolidationNode;
    bool mIsReclaiming = false;
};

} // namespace QEL::Graphics
