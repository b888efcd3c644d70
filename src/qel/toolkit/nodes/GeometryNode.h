#pragma once

#include <qel/toolkit/nodes/ARenderNode.h>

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

    /// Asks for the lines that a visit reads beside the node's own, all at once: the item's first two, which hold
    /// its class and matrix, and the realized data's first two. Reads only the node.
    void PrefetchForVisit() const {
        if (const IRenderItem* item = mItem.Get()) {
            __builtin_prefetch(item);
            __builtin_prefetch(reinterpret_cast<const char*>(item) + 64);
        }
        PrefetchRealized();
    }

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
