#pragma once

#include <qel/nodes/primitive/APrimitiveKey.h>
#include <qel/nodes/primitive/APrimitiveNode.h>
#include <qel/nodes/primitive/PrimitiveChangePacket.h>
#include <qel/nodes/surfaces/SurfaceStyle.h>
#include <qel/platform/objects/models/surfaces/Surface.h>

namespace QEL::Graphics {

/// The base of the nodes that draw a surface, one realization for each level of detail. Its packet is a
/// `SurfaceChangePacket`.
template <class T>
class ASurfaceNode
    : public Identified<ASurfaceNode<T>, APrimitiveNode,
                        ByPrecision<T>("QEL.Graphics.ASurfaceNode<float>", "QEL.Graphics.ASurfaceNode<double>")> {
public:
    /// `flags` are set beside `NodeFlags::HasLODs`.
    explicit ASurfaceNode(APrimitive* model = nullptr, NodeFlags flags = NodeFlags::None);

    /// May be null. The setter leaves the realized items alone: a change packet replaces those too.
    SurfaceStyle* SurfaceStyles() const;
    void SurfaceStyles(SurfaceStyle* style);

    /// True from the setting of a style to the next realization.
    bool StyleChanged() const { return mStyleChanged; }
    void StyleChanged(bool changed) { mStyleChanged = changed; }

    /// The style's effect, if there is one, goes before the node's.
    EffectInstance* ActiveEffectInstance(const ADrawContext& context) const override;

    int VertexCountOfLOD(int) const override { return 0; }
    /// Marks the node as realized even when the host vetoes.
    void RealizeNode(ADrawContext& context, TraversalState& state, IteratorPtr& extra) override;
    AutoPtr<ChangePacket> NewChangePacket() override;

protected:
    /// The product, held to what an int can count.
    static int GridSize(int countU, int countV);

    void ActivatePrimitiveContext(APrimitiveContext& sampling, const TraversalState& state) const override;
    AutoPtr<APrimitiveKey> ActivePrimitiveKey(const APrimitiveContext& sampling) const override;

private:
    bool mStyleChanged = false;
};

/// The frame of the nodes whose surfaces have more vertices at a finer level of detail.
template <class T, class ModelClass>
class SampledSurfaceNode : public ASurfaceNode<T> {
public:
    using ASurfaceNode<T>::ASurfaceNode;

    /// Until the level is realized, an estimate from the model's sampling counts.
    int VertexCountOfLOD(int lod) const override {
        const auto* surface = this->template ModelAs<ModelClass>();
        if (!surface) return this->RealizedOr(0, lod);
        return this->RealizedOr(this->GridSize(this->ScaledToLOD(surface->SamplingCountU(), lod),
                                               this->ScaledToLOD(surface->SamplingCountV(), lod)),
                                lod);
    }
};

/// Ends in the view type of the node's style, if it has one.
template <class T>
class ASurfaceKey
    : public Identified<ASurfaceKey<T>, APrimitiveKey, ByPrecision<T>("ASurfaceKey<float>", "ASurfaceKey<double>")> {
public:
    ASurfaceKey(const ASurfaceNode<T>& node, const APrimitive& primitive, const APrimitiveContext& sampling);
};

template <class T>
class SurfaceChangePacket : public PrimitiveChangePacket<Surface<T>> {
public:
    explicit SurfaceChangePacket(ASurfaceNode<T>& node) : PrimitiveChangePacket<Surface<T>>(node) {}

    /// For `ChangeFlags::ModelStyle`.
    SurfaceStyle* NewSurfaceStyle() const { return static_cast<SurfaceStyle*>(this->mStyle.Get()); }
    void NewSurfaceStyle(SurfaceStyle* style) { this->mStyle = style; }

private:
    bool UpdateStyle() override;
};

} // namespace QEL::Graphics
