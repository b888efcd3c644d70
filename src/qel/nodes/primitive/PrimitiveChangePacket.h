#pragma once

#include <qel/platform/objects/models/APrimitive.h>
#include <qel/toolkit/changes/ChangePacket.h>

namespace QEL::Graphics {

class APrimitiveNode;

/// The frame of the packets of primitive nodes: a new model, effect and style, applied in that order before the common
/// changes. Null takes the value away. Applying clears the three flags, so each change is applied once.
class APrimitiveChangePacket : public ChangePacket {
public:
    ~APrimitiveChangePacket() override;

    /// For `ChangeFlags::ModelEffect`.
    EffectInstance* NewEffect() const { return mEffect.Get(); }
    void NewEffect(EffectInstance* effect);

    bool UpdateNode() override;
    void MergeChanges(const IChangePacket& later) override;

protected:
    explicit APrimitiveChangePacket(APrimitiveNode& node);

    /// Hands the style to a node of a class that has one. False for any other.
    virtual bool UpdateStyle() { return false; }

    AutoPtr<APrimitive> mModel;
    AutoPtr<ARefCounted> mStyle;

private:
    AutoPtr<EffectInstance> mEffect;
};

/// Such a packet for the models of one class.
template <class ModelClass>
class PrimitiveChangePacket : public APrimitiveChangePacket {
public:
    explicit PrimitiveChangePacket(APrimitiveNode& node) : APrimitiveChangePacket(node) {}

    /// For `ChangeFlags::Model`.
    ModelClass* NewMathModel() const { return static_cast<ModelClass*>(mModel.Get()); }
    void NewMathModel(ModelClass* model) { mModel = model; }
};

} // namespace QEL::Graphics
