#pragma once

#include <qel/platform/devices/meshes/ACompositeMesh.h>
#include <qel/platform/devices/meshes/SimpleMesh.h>

namespace QEL::Devices {

/// A mesh too large for one draw, held as simple meshes that keep its primitives in their order.
class CoherentSplitMesh : public Prototype<CoherentSplitMesh, ACompositeMesh, "CoherentSplitMesh"> {
public:
    /// The most vertices that 16-bit indices reach.
    static constexpr int kDefaultSplitSize = 65536;

    CoherentSplitMesh() = default;
    /// Copies the primitives into lists of at most `splitSize` vertices each, indexed unless the source is a list
    /// without indices. There are no parts, and an error is reported, when an index lies beyond the vertices.
    CoherentSplitMesh(EPrimitiveType type, const AVertexBuffer& vertices, const AIndexBuffer* indices,
                      int splitSize = kDefaultSplitSize);

    int MeshCount() const { return int(mParts.size()); }
    SimpleMesh& Mesh(int index) const { return static_cast<SimpleMesh&>(*mParts[index]); }
    void AddMesh(AutoPtr<SimpleMesh> mesh);

private:
    void SplitInOrder(EPrimitiveType type, const AVertexBuffer& vertices, int splitSize);
    void SplitIndexed(EPrimitiveType type, const AVertexBuffer& vertices, const AIndexBuffer* indices, int splitSize);
};

} // namespace QEL::Devices
