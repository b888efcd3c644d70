/*
 * Draws a curve either as a line or as a filled area, decided by whether the curve is fillable.
 * The base node does the sampling and realizing; the overrides here triangulate the sampled
 * outline, extend the cache key to match, and drop cached results or flags when the matrix or
 * effect changes.
 */
#include <qel/nodes/curves/ALineNode.h>

#include <qel/nodes/primitive/PrimitiveBuffers.h>
#include <qel/stylization/graph/StyleGraph.h>
#include <qel/toolkit/cache/AttributeLODList.h>

namespace QEL::Graphics {
namespace {

// False as well for a null model and for one that is not a curve of precision `T`.
template <class T>
bool IsFillable(const APrimitive* model) {
    const auto* curve = InterfaceCast<Curve<T>>(model);
    return curve && curve->Fillable();
}

} // namespace

template <class T>
ALineNode<T>::ALineNode(APrimitive* model, NodeFlags flags) : ALineNode::Identified(model, flags) {}

template <class T>
void ALineNode<T>::EffectInst(EffectInstance* effect) {
    this->APrimitiveNode::EffectInst(effect);
    this->ClearFlags(NodeFlags::EffectRealized);
}

template <class T>
void ALineNode<T>::RealizeNode(ADrawContext& context, TraversalState& state, IteratorPtr& extra) {
    // The base goes first and the flag is set whatever it did.
    this->APrimitiveNode::RealizeNode(context, state, extra);
    this->SetFlags(NodeFlags::Realized);
}

template <class T>
AutoPtr<ChangePacket> ALineNode<T>::NewChangePacket() {
    return Make<CurveChangePacket<T>>(*this);
}

template <class T>
void ALineNode<T>::MatrixReplaced(const SharedMatrix*) {
    this->AttributeList()->InvalidateAllStylizedData(this->AttachedStyleGraph());
}

template <class T>
AutoPtr<APrimitiveKey> ALineNode<T>::ActivePrimitiveKey(const APrimitiveContext& sampling) const {
    return Make<ACurveKey<T>>(*this, *sampling.CurrentPrimitive(), sampling);
}

template <class T>
bool ALineNode<T>::SamplePoints(const APrimitive& model, VertexBufferBuilder& vertices, IndexBufferBuilder& indices,
                                const ListOfInts& counts, const APrimitiveContext& sampling) const {
    // The base has to fill the builders first, since the triangulation works on the outline they
    // then hold.
    const bool sampled = this->APrimitiveNode::SamplePoints(model, vertices, indices, counts, sampling);
    return IsFillable<T>(sampling.CurrentPrimitive()) ? TriangulateOutline(vertices, indices) : sampled;
}

template <class T>
ACurveKey<T>::ACurveKey(const ALineNode<T>& node, const APrimitive& primitive, const APrimitiveContext& sampling)
    : ACurveKey::Identified(primitive, sampling) {
    // Goes behind what the base constructor put in the key: two keys alike up to here still
    // differ, ending in 1 for an area and 0 for a line.
    this->AppendKey(IsFillable<T>(node.Model()) ? 1 : 0);
}

template class ALineNode<float>;
template class ALineNode<double>;
template class ACurveKey<float>;
template class ACurveKey<double>;

} // namespace QEL::Graphics
