#pragma once

#include <qel/platform/objects/support/Prefetch.h>
#include <qel/toolkit/nodes/ARenderNode.h>

#include <cstdint>

namespace QEL::Graphics {

/// A node that draws one render item. It starts with an empty item of its own. Its packet is an `ItemChangePacket`.
class GeometryNode : public Identified<GeometryNode, ARenderNode, "GeometryNode"> {
public:
    /// Lets the host make the geometry or the effect of a node that lacks one when it is first drawn. May be null.
    static void (*mRealizationCB)(ADrawContext&, TraversalState&, IteratorPtr& extra, GeometryNode*);

    GeometryNode();
    ~GeometryNode() override;

    /// Never null; the setter ignores null. The item holds the node's matrix.
    IRenderItem* RenderItem() const { return mItem.Get(); }
    void RenderItem(IRenderItem* item);

    /// Asks for the lines that a visit reads beside the node's own, all at once, so that their misses overlap: the
    /// item's first two, which hold its class and matrix, the matrix's two, and the realized data's first two. The
    /// item's and the matrix's first lines, which hold their counts, to be written. Reads only the node.
    void PrefetchForVisit() const {
        if (const IRenderItem* item = mItem.Get()) {
            Objects::PrefetchForWriting(item);
            __builtin_prefetch(reinterpret_cast<const char*>(item) + 64);
        }
        if (const char* matrix = MatrixSeen()) {
            Objects::PrefetchForWriting(matrix);
            __builtin_prefetch(matrix + sizeof(SharedMatrix) - 1);
        }
        PrefetchRealized();
    }

    /// Asks for the line that a new matrix writes among the node's own, to be written: for a batch of edits, whose
    /// fetches of the nodes ask for them to be read.
    void PrefetchForNewMatrix() const { Objects::PrefetchForWriting(&mMatrixSeenLow); }

    IRenderGeom* RenderGeometry() const;
    void RenderGeometry(IRenderGeom* geometry);

    virtual EffectInstance* EffectInst() const;
    virtual void EffectInst(EffectInstance* effect);

    using ARenderNode::WorldMatrix;
    SharedMatrix* WorldMatrix() const override;
    /// The matrix is taken as it is, whatever `foldOrigin` says.
    void WorldMatrix(SharedMatrix* matrix, bool foldOrigin = true) override;
    void WorldMatrix(const mat4d& world, ALocaleStrategy* strategy) override;

    using ARenderNode::WorldBox;
    SBox3 WorldBox() override;
    void WorldBox(const SBox3& box) override;
    /// Into `box`, what `WorldBox()` gives, read in place once it is known: for a walk that knows the node's class.
    void ReadWorldBox(SBox3& box) {
        if (HasAny(NodeFlags::WorldBoxValid))
            box = mWorldBox;
        else
            box = GeometryNode::WorldBox();
    }
    /// The same where the node keeps it, once it is known; null before.
    const SBox3* KeptWorldBox() const { return KeptWorldBox(Flags()); }
    /// The same by the node's flags as they were read.
    const SBox3* KeptWorldBox(NodeFlags flags) const {
        return Objects::HasAny(flags, NodeFlags::WorldBoxValid) ? &mWorldBox : nullptr;
    }

    EBoxStatus RealizeWorldBox(ADrawContext& context, TraversalState& state) override;
    void RealizeNode(ADrawContext& context, TraversalState& state, IteratorPtr& extra) override;

    AutoPtr<ChangePacket> NewChangePacket() override;

private:
    /// Notes the item's matrix in `mMatrixSeenHigh` and `mMatrixSeenLow`.
    void SeeMatrix();
    /// Where the item's matrix was when the node last set it or its item; null for none.
    const char* MatrixSeen() const {
        // NOLINTNEXTLINE(performance-no-int-to-ptr): an address that is only fetched, never read through.
        return reinterpret_cast<const char*>(std::uintptr_t{mMatrixSeenHigh} << 32 | mMatrixSeenLow);
    }

    /// The address of the item's matrix as the node last set it or its item, in its low 48 bits, which are all of a
    /// process's addresses on the 64-bit targets: only to ask for the matrix ahead of a visit, never to read it, since
    /// whoever holds the item may give it another, and a fetch never faults. In the padding that ends the base, which
    /// lies on a line that the judgement of the node's box reads, so that the node grows by nothing.
    std::uint16_t mMatrixSeenHigh = 0;
    std::uint32_t mMatrixSeenLow = 0;
    AutoPtr<IRenderItem> mItem;
    SBox3 mWorldBox;
};

/// A geometry node whose vertices are relative to an origin in double precision.
class GeometryNodeDouble : public GeometryNode {
public:
    vec3d GeometryOrigin() const override { return mOrigin; }

    /// Sets the origin. Once the node's box is known, an origin inside it is near enough and the old one stays; any
    /// other also shifts the world matrix by the change.
    void GeometryOffset(const vec3d& origin);

    using GeometryNode::RenderGeometry;
    void RenderGeometry(IRenderGeom* geometry, const vec3d& origin);

private:
    vec3d mOrigin;
};

} // namespace QEL::Graphics
