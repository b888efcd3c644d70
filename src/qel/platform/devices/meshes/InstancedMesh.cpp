/*
 * Repeats a single mesh by the records of an instance buffer. The mesh is the only part, and the
 * counts multiply its own by the number of copies. Drawing hands the buffer and that number to the
 * mesh, and missing channels are derived only where the records do not supply them.
 */
#include <qel/platform/devices/meshes/InstancedMesh.h>

#include <qel/platform/devices/device/resources/StreamLayout.h>

#include <algorithm>

namespace QEL::Devices {
namespace {

// The product is formed in 64 bits and capped at the largest int: 100000 times 50000 gives
// 2147483647 instead of overflowing.
int SaturatedProduct(int a, std::int64_t b) {
    return int(std::min<std::int64_t>(a * b, std::numeric_limits<int>::max()));
}

} // namespace

InstancedMesh::InstancedMesh(EPrimitiveType type, AutoPtr<AVertexBuffer> vertices, AutoPtr<AIndexBuffer> indices,
                             AutoPtr<AVertexBuffer> instances, const SBox3* box)
    : Identified(box), mInstances(std::move(instances)) {
    // Mesh() takes the front part and casts it to SimpleMesh, so this part must stay first and of
    // that type.
    mParts.emplace_back(Make<SimpleMesh>(type, std::move(vertices), std::move(indices)));
}

int InstancedMesh::InstanceCount() const {
    const AVertexFormat* format = InstanceFormat();
    // A record may serve several copies in turn: 10 records with a step of 3 make 30.
    return format ? SaturatedProduct(mInstances->VertexCount(), format->InstanceLayout()->instanceStep) : 0;
}

int InstancedMesh::VertexCount() const {
    return SaturatedProduct(Mesh().VertexCount(), InstanceCount());
}

int InstancedMesh::PrimitiveCount() const {
    return SaturatedProduct(Mesh().PrimitiveCount(), InstanceCount());
}

AVertexFormat* InstancedMesh::InstanceFormat() const {
    return mInstances ? mInstances->VertexFormat() : nullptr;
}

void InstancedMesh::ComputeMissingChannels(const AVertexFormat& required) {
    const AVertexFormat* perVertex = VertexFormat();
    const std::uint32_t perInstance = InstanceFormat() ? InstanceFormat()->ShaderInputs() : 0;
    if (!perVertex || (required.ShaderInputs() & ~perVertex->ShaderInputs() & ~perInstance) == 0) return;

    // Inputs that come with the instances are left out, or the mesh would be given per-vertex
    // channels for them.
    Devices::VertexFormat wanted;
    for (const VertexField& field : required.Fields())
        if (!(AVertexFormat::ShaderInputOf(field.Usage()) & perInstance)) wanted.AddField(field);
    Mesh().ComputeMissingChannels(wanted);
}

bool InstancedMesh::Draw(ADrawContext& context) const {
    // Having no instance buffer is not a failure, so the answer is true.
    return !mInstances || Mesh().DrawInstances(context, *mInstances, InstanceCount());
}

} // namespace QEL::Devices
