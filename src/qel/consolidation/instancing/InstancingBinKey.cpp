/*
 * Decides which render items can share an instanced draw, and prepares what that draw needs. Keys
 * are compared by effect and by buffers, and the key that a bin keeps then supplies the index
 * buffer, the instanced effect, the record format and the builder. The indices and the effect are
 * made on first demand and kept in the key, so using a key can change it.
 */
#include <qel/consolidation/instancing/InstancingBinKey.h>

#include <qel/consolidation/instancing/InstanceBufferBuilders.h>
#include <qel/platform/devices/buffers/IndexBufferBuilder.h>
#include <qel/platform/devices/buffers/Primitives.h>
#include <qel/platform/devices/effects/EffectInstance.h>
#include <qel/platform/devices/meshes/IRenderItem.h>
#include <qel/stylization/graph/StyleGraph.h>
#include <qel/toolkit/nodes/ARenderNode.h>

namespace QEL::Graphics::Instancing {

bool InstancingBinKey::Suits(const IRenderItem* item) {
    const auto* mesh = item ? InterfaceCast<SimpleMesh>(item->RenderGeometry()) : nullptr;
    return mesh && mesh->VertexBuffer() && item->EffectInst();
}

InstancingBinKey::InstancingBinKey() = default;

// The item must have passed `Suits`: the effect is dereferenced here, and the mesh by later calls,
// without a test.
InstancingBinKey::InstancingBinKey(const ARenderNode& node, const IRenderItem& item)
    : mMesh(InterfaceCast<SimpleMesh>(item.RenderGeometry())),
      mEffect(item.EffectInst()),
      mStyle(node.AttachedStyleGraph()),
      mInstancedTag(mEffect->GetAttachmentRefCountedData(InstancedEffectInstTag())) {}

InstancingBinKey::~InstancingBinKey() = default;

std::unique_ptr<InstancingBinKey> InstancingBinKey::GenerateKey(const ARenderNode& node,
                                                                const IRenderItem& item) const {
    return std::make_unique<InstancingBinKey>(node, item);
}

bool InstancingBinKey::MatchEffectInstance(const InstancingBinKey& other) const {
    // A shared tag joins different effects, because they name the same instanced variant. Two
    // missing tags prove nothing, hence the null test.
    return mEffect == other.mEffect || (mInstancedTag && mInstancedTag == other.mInstancedTag);
}

bool InstancingBinKey::MatchBuffer(const InstancingBinKey& other) const {
    return Style() == other.Style() && VertexBuffer() == other.VertexBuffer() &&
           mMesh->IndexBuffer() == other.mMesh->IndexBuffer() && PrimitiveType() == other.PrimitiveType();
}

// A mirroring transform reverses the winding of triangles, which would swap front and back faces.
// Lines and points have no winding, so they are left alone.
bool InstancingBinKey::TurnsTrianglesOver() const {
    const EPrimitiveType type = BaseType(mMesh->PrimitiveType());
    return mMirrors && (type == EPrimitiveType::TriangleList || type == EPrimitiveType::TriangleStrip);
}

EPrimitiveType InstancingBinKey::PrimitiveType() const {
    // Single triangles of a strip cannot be reversed in place, so a strip is unrolled into a list.
    return TurnsTrianglesOver() ? ListType(mMesh->PrimitiveType()) : mMesh->PrimitiveType();
}

AIndexBuffer* InstancingBinKey::IndexBuffer() {
    if (TurnsTrianglesOver()) {
        // The same member caches the turned indices and the plain ones below, so whether the key
        // mirrors must not change once it is filled.
        if (!mGeneratedIndices) {
            IndexBufferBuilder list;
            if (const AIndexBuffer* own = mMesh->IndexBuffer())
                list.AddIndices(*own, 0, mMesh->PrimitiveType());
            else
                list.AddUnindexed(mMesh->PrimitiveCount(), 0, mMesh->PrimitiveType());
            const std::span<const std::uint32_t> triangles = list.Indices();
            IndexBufferBuilder turned(list.IndexCount());
            // Swapping the last two corners reverses each triangle: 0 1 2, 2 1 3 becomes 0 2 1, 2
            // 3 1.
            for (std::size_t first = 0; first + 2 < triangles.size(); first += 3)
                for (const std::size_t corner : {first, first + 2, first + 1})
                    turned.AddIndex(triangles[corner]);
            mGeneratedIndices = turned.ToIndexBuffer();
        }
        return mGeneratedIndices.Get();
    }
    if (AIndexBuffer* own = mMesh->IndexBuffer()) return own;

    // A mesh without indices gets the trivial sequence, 0 1 2 3 for four vertices, so the caller
    // has an index buffer in this case too.
    if (!mGeneratedIndices) {
        IndexBufferBuilder indices(mMesh->VertexCount());
        for (int vertex = 0; vertex < mMesh->VertexCount(); ++vertex)
            indices.AddIndex(vertex);
        mGeneratedIndices = indices.ToIndexBuffer();
    }
    return mGeneratedIndices.Get();
}

AutoPtr<EffectInstance> InstancingBinKey::InstancedVariant() const {
    // An attached variant must already be flagged as instanced; if it is not, there is no falling
    // back to a clone. Without a tag the flag is set on a clone, because the original effect is
    // also used for ordinary drawing.
    if (mInstancedTag) {
        const auto given = InterfaceCast<EffectInstance>(mInstancedTag);
        return given && given->InstancedFlag() ? given : nullptr;
    }
    const AutoPtr<EffectInstance> clone = mEffect->Clone();
    return clone && clone->InstancedFlag(true) ? clone : nullptr;
}

bool InstancingBinKey::RealizeInstancedEffectInst() {
    if (!std::exchange(mRealizePending, false)) return true;

    const AutoPtr<EffectInstance> variant = InstancedVariant();
    if (!variant) return false;

    // An attached variant with a name of its own is looked up by that name, which lets a custom
    // effect have its own builder. Others are found by class.
    const bool isNamed = mInstancedTag && variant->Name() != variant->Effect()->Name();
    AInstanceBufferBuilder* builder =
        InstanceBufferBuilderCache::Instance().Find(isNamed ? variant->Name() : variant->ClassName());
    mInstancedFormat = builder ? builder->RequiredInstanceVertexFormat(variant.Get()) : nullptr;
    if (!mInstancedFormat) return false;

    // Set only when variant, builder and format have all been found, so a key with an instanced
    // effect also has the other two.
    mInstancedEffect = variant;
    mBuilder = builder;
    return true;
}

} // namespace QEL::Graphics::Instancing
