#pragma once

#include <qel/platform/devices/meshes/RenderItem.h>
#include <qel/toolkit/nodes/GeometryNode.h>

namespace QEL::Devices {
class InstancedMesh;
}

namespace QEL::Graphics::Instancing {

class InstancingItem;

/// Stands for one record of an item's instance buffer, so that an occurrence can give it up.
class InstancingSegment final : public ARefCounted, public FixedBlockAllocated {
public:
    InstancingSegment(InstancingItem& item, int id) : mItem(&item), mId(id) {}

    /// The record's position in the buffer.
    int Id() const { return mId; }
    void Id(int id) { mId = id; }

    /// Null once the segment is invalid, which it also becomes when its item ends.
    InstancingItem* RenderItem() const { return mItem; }
    bool IsValid() const { return mItem != nullptr; }
    /// The record goes at the item's next `Consolidate`.
    void Invalidate();

private:
    InstancingItem* mItem;
    int mId;
};

using ListOfInstancingSegment = std::vector<AutoPtr<InstancingSegment>>;

/// Draws an instanced mesh, whose record i belongs to segment i.
class InstancingItem final : public Identified<InstancingItem, RenderItem, "InstancingItem"> {
public:
    ~InstancingItem() override;

    /// For the next record.
    InstancingSegment& AddSegment();
    const ListOfInstancingSegment& Segments() const { return mSegments; }

    /// Null before the mesh is made, and after its last record has gone.
    InstancedMesh* Mesh() const;

    bool IsDirty() const { return mDirty; }
    /// Drops the invalid segments with their records, and numbers the others anew in their order.
    void Consolidate();

private:
    friend InstancingSegment;

    ListOfInstancingSegment mSegments;
    bool mDirty = false;
};

/// Puts an instancing item into a walk. Its box is set to that of its instances, and does not shrink as they leave.
class InstancingNode final : public Identified<InstancingNode, GeometryNode, "InstancingNode"> {
public:
    InstancingNode();

    InstancingItem& Item() const { return static_cast<InstancingItem&>(*RenderItem()); }
    int InstanceCount() const { return static_cast<int>(Item().Segments().size()); }
    bool HasFreeSpace() const;

    /// Compacts the instance buffer if records have been given up.
    void Update();
};

} // namespace QEL::Graphics::Instancing
