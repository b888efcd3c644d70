#pragma once

#include <qel/nodes/primitive/APrimitiveKey.h>
#include <qel/nodes/primitive/APrimitiveNode.h>
#include <qel/nodes/primitive/PrimitiveChangePacket.h>
#include <qel/platform/objects/models/curves/Curve.h>

namespace QEL::Graphics {

/// The base of the nodes that draw a curve: as lines, or when the curve is fillable as the area within. An outline
/// that cannot be triangulated is drawn as lines, with a warning. Its packet is a `CurveChangePacket`.
template <class T>
class ALineNode : public Identified<ALineNode<T>, APrimitiveNode,
                                    ByPrecision<T>("QEL.Graphics.ALineNode<float>", "QEL.Graphics.ALineNode<double>")> {
public:
    explicit ALineNode(APrimitive* model = nullptr, NodeFlags flags = NodeFlags::None);

    using APrimitiveNode::EffectInst;
    void EffectInst(EffectInstance* effect) override;

    int VertexCountOfLOD(int) const override { return 0; }
    /// Marks the node as realized even when the host vetoes.
    void RealizeNode(ADrawContext& context, TraversalState& state, IteratorPtr& extra) override;
    AutoPtr<ChangePacket> NewChangePacket() override;

protected:
    /// Drops the stylized results, which carry the old matrix.
    void MatrixReplaced(const SharedMatrix* old) override;

    AutoPtr<APrimitiveKey> ActivePrimitiveKey(const APrimitiveContext& sampling) const override;
    bool SamplePoints(const APrimitive& model, VertexBufferBuilder& vertices, IndexBufferBuilder& indices,
                      const ListOfInts& counts, const APrimitiveContext& sampling) const override;
};

/// The frame of the nodes whose curves have more vertices at a finer level of detail.
template <class T, class ModelClass>
class SampledCurveNode : public ALineNode<T> {
public:
    using ALineNode<T>::ALineNode;

    /// Until the level is realized, an estimate from the model's sampling count.
    int VertexCountOfLOD(int lod) const override {
        const auto* curve = this->template ModelAs<ModelClass>();
        return this->RealizedOr(curve ? this->ScaledToLOD(curve->SamplingCount(), lod) : 0, lod);
    }
};

/// Ends in the fill flag, so that an area and its outline never share buffers.
template <class T>
class ACurveKey
    : public Identified<ACurveKey<T>, APrimitiveKey, ByPrecision<T>("ACurveKey<float>", "ACurveKey<double>")> {
public:
    ACurveKey(const ALineNode<T>& node, const APrimitive& primitive, const APrimitiveContext& sampling);
};

template <class T>
class CurveChangePacket : public Identified<CurveChangePacket<T>, PrimitiveChangePacket<Curve<T>>,
                                            ByPrecision<T>("CurveChangePacket<float>", "CurveChangePacket<double>")> {
public:
    explicit CurveChangePacket(ALineNode<T>& node) : CurveChangePacket::Identified(node) {}
};

} // namespace QEL::Graphics
