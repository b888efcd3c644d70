/*
 * Carries a model, effect and style to a primitive node and marks what the node must realize
 * again. Packets that wait for the same node can be merged first, the later one winning for each
 * flag it has set.
 */
#include <qel/nodes/primitive/PrimitiveChangePacket.h>

#include <qel/nodes/primitive/APrimitiveNode.h>
#include <qel/platform/devices/effects/EffectInstance.h>

#include <typeinfo>

namespace QEL::Graphics {

APrimitiveChangePacket::APrimitiveChangePacket(APrimitiveNode& node) : ChangePacket(node) {}

APrimitiveChangePacket::~APrimitiveChangePacket() = default;

void APrimitiveChangePacket::NewEffect(EffectInstance* effect) {
    mEffect = effect;
}

bool APrimitiveChangePacket::UpdateNode() {
    auto& node = static_cast<APrimitiveNode&>(*Node());

    if (HasAny(ChangeFlags::Model)) {
        node.Model(mModel.Get());
        node.ClearFlags(NodeFlags::GeometryRealized);
    }
    if (HasAny(ChangeFlags::ModelEffect)) {
        node.EffectInst(mEffect.Get());
        node.ClearFlags(NodeFlags::EffectRealized);
    }
    // The flag is tested first, so UpdateStyle runs only for a packet that carries a style, and a
    // node without styles keeps its geometry.
    if (HasAny(ChangeFlags::ModelStyle) && UpdateStyle()) node.ClearFlags(NodeFlags::GeometryRealized);

    ClearFlags(ChangeFlags::Model | ChangeFlags::ModelEffect | ChangeFlags::ModelStyle);
    return ChangePacket::UpdateNode();
}

void APrimitiveChangePacket::MergeChanges(const IChangePacket& laterPacket) {
    ChangePacket::MergeChanges(laterPacket);
    // Packets for different model classes have different types. Taking a model from one of them
    // would break the static cast in NewMathModel.
    if (typeid(laterPacket) != typeid(*this)) return;

    const auto& later = static_cast<const APrimitiveChangePacket&>(laterPacket);
    // The flag decides and not the pointer, so a later null replaces an earlier model.
    if (later.HasAny(ChangeFlags::Model)) mModel = later.mModel;
    if (later.HasAny(ChangeFlags::ModelEffect)) mEffect = later.mEffect;
    if (later.HasAny(ChangeFlags::ModelStyle)) mStyle = later.mStyle;
}

} // namespace QEL::Graphics
