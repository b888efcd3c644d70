#pragma once

#include <qel/platform/devices/meshes/SimpleMesh.h>
#include <qel/platform/objects/memory/FixedBlockAllocator.h>
#include <qel/toolkit/Forward.h>

#include <memory>

namespace QEL::Graphics::Instancing {

class AInstanceBufferBuilder;

/// Decides which render items may be drawn as copies of one mesh, and prepares what that draw needs. It goes by
/// identity: the same buffers, style graph and effect instance. It holds those as they were when it was made, so it
/// stays true to its bin whatever becomes of the node that it was made from.
class InstancingBinKey : public Identified<InstancingBinKey, IBaseInterface, "InstancingBinKey">,
                         public FixedBlockAllocated {
public:
    /// The attachment by which a host gives an effect instance its instanced variant, an effect instance with the
    /// instanced flag set. Instances that carry the same one share their bins. If it has been given a name, that
    /// chooses its builder.
    static const UString* InstancedEffectInstTag() { return "InstancedEffectInstance"_id; }

    /// Whether the item has a simple mesh and an effect instance, without which it has no key.
    static bool Suits(const IRenderItem* item);

    /// A prototype, good for `GenerateKey` only.
    InstancingBinKey();
    InstancingBinKey(const ARenderNode& node, const IRenderItem& item);
    ~InstancingBinKey() override;

    virtual std::unique_ptr<InstancingBinKey> GenerateKey(const ARenderNode& node, const IRenderItem& item) const;

    /// Whether an item with the key `other` may join this key's bin.
    virtual bool MatchKey(const InstancingBinKey& other) const {
        return MatchEffectInstance(other) && MatchBuffer(other);
    }
    virtual bool MatchEffectInstance(const InstancingBinKey& other) const;
    virtual bool MatchBuffer(const InstancingBinKey& other) const;

    /// Whether the instances of the bin are placed by mirroring matrices, which the bin that finds the key decides
    /// before it matches: mirrored and plain instances never share a bin, since one draw has one front winding.
    bool Mirrors() const { return mMirrors; }
    void Mirrors(bool mirrors) { mMirrors = mirrors; }

    AVertexBuffer* VertexBuffer() const { return mMesh->VertexBuffer(); }
    /// The mesh's own, or else one that takes the vertices in order, made at the first call. The triangles of a key
    /// that mirrors are listed and wound the other way round, so that a mirrored copy keeps its outside in front.
    AIndexBuffer* IndexBuffer();
    EPrimitiveType PrimitiveType() const;
    EffectInstance* EffectInst() const { return mEffect.Get(); }
    StyleGraph* Style() const { return mStyle.Get(); }

    /// Prepares the three below, which stay null when the effect cannot be instanced. Only the first call tries, and
    /// only that one can answer false.
    virtual bool RealizeInstancedEffectInst();
    EffectInstance* InstancedEffectInst() const { return mInstancedEffect.Get(); }
    AInstanceBufferBuilder* InstanceBufferBuilder() const { return mBuilder.Get(); }
    AVertexFormat* InstancedVertexFormat() const { return mInstancedFormat.Get(); }

private:
    AutoPtr<EffectInstance> InstancedVariant() const;
    bool TurnsTrianglesOver() const;

    AutoPtr<SimpleMesh> mMesh;
    AutoPtr<EffectInstance> mEffect;
    AutoPtr<StyleGraph> mStyle;
    AutoPtr<ARefCounted> mInstancedTag;
    AutoPtr<AIndexBuffer> mGeneratedIndices;

    AutoPtr<EffectInstance> mInstancedEffect;
    AutoPtr<AInstanceBufferBuilder> mBuilder;
    AutoPtr<AVertexFormat> mInstancedFormat;
    bool mRealizePending = true;
    bool mMirrors = false;
};

} // namespace QEL::Graphics::Instancing
