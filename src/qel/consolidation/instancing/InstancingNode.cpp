/*
 * Compacts an item's instance buffer once occurrences have given up records in it. Invalidating a
 * segment only cuts its link to the item and marks the item dirty; the buffer is rewritten later,
 * when the node's `Update` finds the mark and calls `Consolidate`. Until then record i still
 * belongs to segment i, valid or not.
 */
#include <qel/consolidation/instancing/InstancingNode.h>

#include <qel/consolidation/instancing/LODInstancingWorld.h>
#include <qel/platform/devices/buffers/VertexBufferBuilder.h>
#include <qel/platform/devices/meshes/InstancedMesh.h>

#include <algorithm>

namespace QEL::Graphics::Instancing {

void InstancingSegment::Invalidate() {
    if (mItem) std::exchange(mItem, nullptr)->mDirty = true;
}

// A segment is counted by reference and can outlive the item, so its pointer back is cut here.
InstancingItem::~InstancingItem() {
    for (const auto& segment : mSegments)
        segment->Invalidate();
}

InstancingSegment& InstancingItem::AddSegment() {
    return *mSegments.emplace_back(Make<InstancingSegment>(*this, static_cast<int>(mSegments.size())));
}

InstancedMesh* InstancingItem::Mesh() const {
    return InterfaceCast<InstancedMesh>(RenderGeometry());
}

void InstancingItem::Consolidate() {
    mDirty = false;
    InstancedMesh* mesh = Mesh();
    if (!mesh) return;

    const AVertexFormat& format = *mesh->InstanceFormat();
    const auto records = mesh->InstanceBuffer()->Snapshot();
    const auto isValid = [](const AutoPtr<InstancingSegment>& segment) { return segment->IsValid(); };

    VertexBufferBuilder kept(format, static_cast<int>(mSegments.size()));
    // Copies each run of valid segments in one call: of segments 0 to 5 with 1 and 4 invalid, the
    // runs are 0, 2 to 3, and 5, and the survivors become 0 to 3.
    for (auto run = std::ranges::find_if(mSegments, isValid); run != mSegments.end();) {
        const auto end = std::find_if_not(run, mSegments.end(), isValid);
        kept.AddVertices(static_cast<int>(end - run), &records->Bytes()[(*run)->Id() * format.SizeInMemory()]);
        run = std::find_if(end, mSegments.end(), isValid);
    }

    // Only after the copy, which finds the bytes of each run by the old numbers.
    std::erase_if(mSegments, std::not_fn(isValid));
    for (int id = 0; const auto& segment : mSegments)
        segment->Id(id++);

    if (mSegments.empty())
        RenderGeometry(nullptr);
    else
        mesh->InstanceBuffer(kept.ToVertexBuffer());
}

InstancingNode::InstancingNode() {
    SetFlags(NodeFlags::Instancing | NodeFlags::NotCulled);
    RenderItem(Make<InstancingItem>().Get());
}

// Invalid segments count as well until the next `Consolidate`.
bool InstancingNode::HasFreeSpace() const {
    return InstanceCount() < LODInstancingWorld::kMaxInstancingSize;
}

void InstancingNode::Update() {
    if (Item().IsDirty()) Item().Consolidate();
}

} // namespace QEL::Graphics::Instancing
