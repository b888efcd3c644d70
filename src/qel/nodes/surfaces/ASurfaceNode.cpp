/*
 * Gives surface nodes their style, and lets it steer effect, sampling mode and cache key. The
 * style is kept as an attachment of the node. Its view type decides between lines and faces when
 * the model is sampled and goes into the key, and its effect overrides the node's. A change packet
 * sets the style and has the geometry realized again.
 */
#include <qel/nodes/surfaces/ASurfaceNode.h>

#include <algorithm>

namespace QEL::Graphics {

template <class T>
ASurfaceNode<T>::ASurfaceNode(APrimitive* model, NodeFlags flags)
    : ASurfaceNode::Identified(model, flags | NodeFlags::HasLODs) {}

template <class T>
SurfaceStyle* ASurfaceNode<T>::SurfaceStyles() const {
    // Getter and setter must use the same interface ID, as the style has no member of its own.
    return InterfaceCast<SurfaceStyle>(this->GetAttachmentRefCountedData(SurfaceStyle::InterfaceID()));
}

template <class T>
void ASurfaceNode<T>::SurfaceStyles(SurfaceStyle* style) {
    this->SetAttachmentImp(SurfaceStyle::InterfaceID(), style);
    mStyleChanged = true;
}

template <class T>
EffectInstance* ASurfaceNode<T>::ActiveEffectInstance(const ADrawContext&) const {
    const SurfaceStyle* style = SurfaceStyles();
    // A style without an effect falls back to the node's, just as no style does.
    return style && style->mEffectInstance ? style->mEffectInstance.Get() : this->EffectInst();
}

template <class T>
void ASurfaceNode<T>::RealizeNode(ADrawContext& context, TraversalState& state, IteratorPtr& extra) {
    this->APrimitiveNode::RealizeNode(context, state, extra);
    // Reset after the base call, so that StyleChanged still answers true while the node is being
    // realized.
    mStyleChanged = false;
    this->SetFlags(NodeFlags::Realized);
}

template <class T>
AutoPtr<ChangePacket> ASurfaceNode<T>::NewChangePacket() {
    return Make<SurfaceChangePacket<T>>(*this);
}

template <class T>
int ASurfaceNode<T>::GridSize(int countU, int countV) {
    // Multiplied in 64 bits before the clamp: 50000 by 50000 is 2500000000, which an int cannot
    // hold, and comes out as 2147483647. A negative product becomes 0.
    return int(std::clamp<std::int64_t>(std::int64_t(countU) * countV, 0, std::numeric_limits<int>::max()));
}

template <class T>
void ASurfaceNode<T>::ActivatePrimitiveContext(APrimitiveContext& sampling, const TraversalState& state) const {
    this->APrimitiveNode::ActivatePrimitiveContext(sampling, state);

    const SurfaceStyle* style = SurfaceStyles();
    sampling.Mode(style && style->mViewType == ESurfaceView::Wire ? EPrimitiveMode::Lines : EPrimitiveMode::Faces);
}

template <class T>
AutoPtr<APrimitiveKey> ASurfaceNode<T>::ActivePrimitiveKey(const APrimitiveContext& sampling) const {
    // The current primitive is dereferenced, so the sampling context must have one by now.
    return Make<ASurfaceKey<T>>(*this, *sampling.CurrentPrimitive(), sampling);
}

template <class T>
ASurfaceKey<T>::ASurfaceKey(const ASurfaceNode<T>& node, const APrimitive& primitive, const APrimitiveContext& sampling)
    : ASurfaceKey::Identified(primitive, sampling) {
    // Lines and faces of one model are different geometry, so the key must tell them apart.
    if (const SurfaceStyle* style = node.SurfaceStyles()) this->AppendKey(ToUnderlying(style->mViewType));
}

template <class T>
bool SurfaceChangePacket<T>::UpdateStyle() {
    // The cast holds because the packet's constructor accepts only an ASurfaceNode of the same
    // precision.
    static_cast<ASurfaceNode<T>*>(this->Node())->SurfaceStyles(NewSurfaceStyle());
    // True makes APrimitiveChangePacket::UpdateNode clear GeometryRealized.
    return true;
}

template class ASurfaceNode<float>;
template class ASurfaceNode<double>;
template class ASurfaceKey<float>;
template class ASurfaceKey<double>;
template class SurfaceChangePacket<float>;
template class SurfaceChangePacket<double>;

} // namespace QEL::Graphics
