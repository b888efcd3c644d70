#pragma once

#include <qel/platform/devices/meshes/ACompositeMesh.h>

namespace QEL::Devices {

/// One shape at several levels of detail, of which a draw takes the one for the context's current level.
///
/// Each level has a switch value, the highest level of detail that it serves. Counts, type and format are those of
/// the base mesh, the finest; the box encloses all levels. A copy shares the meshes.
class LODMesh : public Prototype<LODMesh, ACompositeMesh, "LODMesh"> {
public:
    struct Level {
        int value = 0;
        AutoPtr<IRenderGeom> mesh; ///< Null draws nothing at that level.
    };

    LODMesh() = default;

    /// In the order in which they were added.
    std::span<const Level> Levels() const { return mLevels; }

    /// Adds a level, or replaces the mesh of the level that has this value.
    void AddMesh(int value, AutoPtr<IRenderGeom> mesh);
    /// Removes every level that holds the mesh.
    void RemoveMesh(const IRenderGeom* mesh);

    /// That of the level with the lowest value not below `lod`; above all values, the base mesh.
    IRenderGeom* Mesh(int lod) const;
    /// The base mesh: that of the highest level that has one, or null.
    IRenderGeom* Mesh() const { return mParts.empty() ? nullptr : mParts.front().Get(); }

    int VertexCount() const override;
    int PrimitiveCount() const override;
    AVertexFormat* InstanceFormat() const override;
    IRenderGeom* AtLOD(int lod) override;
    bool Draw(ADrawContext& context) const override;

private:
    void ListParts();

    std::vector<Level> mLevels;
};

} // namespace QEL::Devices
