#pragma once

#include <qel/platform/devices/meshes/ACompositeMesh.h>
#include <qel/platform/devices/meshes/SimpleMesh.h>

namespace QEL::Devices {

/// One mesh drawn once for each record of an instance buffer, in a single draw. The records hold texture-coordinate
/// fields that an effect with its instanced flag set reads as the placement of each copy. Only the effect knows where
/// that puts them, so a box that is not given is that of the mesh alone. Counts are those of all copies.
class InstancedMesh : public Identified<InstancedMesh, ACompositeMesh, "InstancedMesh"> {
public:
    InstancedMesh(EPrimitiveType type, AutoPtr<AVertexBuffer> vertices, AutoPtr<AIndexBuffer> indices,
                  AutoPtr<AVertexBuffer> instances, const SBox3* box = nullptr);

    /// What is repeated.
    SimpleMesh& Mesh() const { return static_cast<SimpleMesh&>(*mParts.front()); }

    /// A plain buffer; with none, nothing is drawn.
    AVertexBuffer* InstanceBuffer() const { return mInstances.Get(); }
    void InstanceBuffer(AutoPtr<AVertexBuffer> instances) { mInstances = std::move(instances); }
    int InstanceCount() const;

    int VertexCount() const override;
    int PrimitiveCount() const override;
    AVertexFormat* InstanceFormat() const override;
    void ComputeMissingChannels(const AVertexFormat& required) override;
    bool Draw(ADrawContext& context) const override;

private:
    AutoPtr<AVertexBuffer> mInstances;
};

} // namespace QEL::Devices
