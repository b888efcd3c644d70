/*
 * Chooses among meshes by level of detail. The levels are kept as they were added, and each change
 * rebuilds the list of parts from them, whose front is the base mesh. Counts and instance format
 * come from that base, while drawing goes to the mesh chosen for the context's level.
 */
#include <qel/platform/devices/meshes/LODMesh.h>

#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/objects/support/Containers.h>

#include <algorithm>

namespace QEL::Devices {

void LODMesh::AddMesh(int value, AutoPtr<IRenderGeom> mesh) {
    const auto level = std::ranges::find(mLevels, value, &Level::value);
    if (level != mLevels.end())
        level->mesh = std::move(mesh);
    else
        mLevels.push_back({value, std::move(mesh)});
    ListParts();
}

void LODMesh::RemoveMesh(const IRenderGeom* mesh) {
    // Passing null removes the levels that draw nothing.
    std::erase_if(mLevels, [mesh](const Level& level) { return level.mesh == mesh; });
    ListParts();
}

/// The parts are the distinct meshes, finest first.
void LODMesh::ListParts() {
    // Sorting a copy leaves mLevels in the order of adding, which Levels() promises.
    std::vector<Level> finestFirst = mLevels;
    std::ranges::sort(finestFirst, std::greater(), &Level::value);

    mParts.clear();
    for (const Level& level : finestFirst)
        if (level.mesh && !Contains(mParts, level.mesh)) mParts.push_back(level.mesh);
}

// With levels 0, 2 and 5, a `lod` of 1 takes level 2, 3 takes level 5, and 6 falls back on the
// base mesh. A chosen level without a mesh answers null and does not fall back.
IRenderGeom* LODMesh::Mesh(int lod) const {
    const Level* chosen = nullptr;
    for (const Level& level : mLevels)
        if (level.value >= lod && (!chosen || level.value < chosen->value)) chosen = &level;
    return chosen ? chosen->mesh.Get() : Mesh();
}

int LODMesh::VertexCount() const {
    return Mesh() ? Mesh()->VertexCount() : 0;
}

int LODMesh::PrimitiveCount() const {
    return Mesh() ? Mesh()->PrimitiveCount() : 0;
}

AVertexFormat* LODMesh::InstanceFormat() const {
    return Mesh() ? Mesh()->InstanceFormat() : nullptr;
}

IRenderGeom* LODMesh::AtLOD(int lod) {
    IRenderGeom* mesh = Mesh(lod);
    // The chosen mesh may itself have levels, so it is asked in turn.
    return mesh ? mesh->AtLOD(lod) : nullptr;
}

bool LODMesh::Draw(ADrawContext& context) const {
    const IRenderGeom* mesh = Mesh(context.CurrentLOD());
    return !mesh || mesh->Draw(context);
}

} // namespace QEL::Devices
