#pragma once

#include <qel/toolkit/changes/ChangePacket.h>
#include <qel/toolkit/nodes/RenderNodeList.h>

namespace QEL::Graphics {

/// The packet of a group, which can also add and remove children. It answers to the id "ChangePacket".
class GroupChangePacket : public ChangePacket {
public:
    explicit GroupChangePacket(BaseGroupNode& group);
    ~GroupChangePacket() override;

    /// These two keep their flags up to date themselves. The group's world may hold a child more than once: each
    /// request adds or takes one copy, and a request cancels one opposite request for the same child. Null does
    /// nothing.
    void ChildToAdd(ARenderNode* child);
    void ChildToRemove(ARenderNode* child);

    /// The added children carry `NodeFlags::Changing` until `UpdateFinished` or the end of the packet, by which the
    /// owners of the group tell them from the old ones.
    bool UpdateNode() override;
    void UpdateFinished() override;

    void MergeChanges(const IChangePacket& later) override;

private:
    void Request(ARenderNode* child, RenderNodeList& wanted, RenderNodeList& opposite);
    void UpdateChangeType();
    void UnmarkAddedChildren();

    RenderNodeList mToAdd;
    RenderNodeList mToRemove;
    ListOfNodes mAdded;
};

} // namespace QEL::Graphics
