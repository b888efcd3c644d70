#pragma once

#include <qel/platform/devices/states/StateDescs.h>
#include <qel/platform/objects/Core.h>

namespace QEL::Devices {

class AVirtualDevice;
class ABlendState;
class ADepthStencilState;
class ARasterizerState;

enum class EStateKind { Rasterizer = 1, DepthStencil = 2, Blend = 4, Combined = 7 };

/// A named block of render state. It needs no device. Those of a RenderStateCache are shared: clone one to change it.
class IDeviceState : public Identified<IDeviceState, ARefCounted, "IDeviceState"> {
public:
    virtual EStateKind Kind() const = 0;

    /// The state itself if it is of that kind, a part of a combined state, or null.
    virtual const ARasterizerState* RasterizerPart() const { return nullptr; }
    virtual const ADepthStencilState* DepthStencilPart() const { return nullptr; }
    virtual const ABlendState* BlendPart() const { return nullptr; }

    /// Sets the parts that it has.
    void Apply(AVirtualDevice& device) const;

    /// Whether both have the same parts with the same values, whatever their names.
    bool ValueEquals(const IDeviceState& other) const;

    const UString* Name() const { return mName; }
    void Name(const UString* name) { mName = name; }

private:
    const UString* mName = nullptr;
};

class ARasterizerState : public Prototype<ARasterizerState, IDeviceState, "ARasterizerState"> {
public:
    explicit ARasterizerState(const RasterizerDesc& desc = {}) : mDesc(desc) {}

    EStateKind Kind() const override { return EStateKind::Rasterizer; }
    const ARasterizerState* RasterizerPart() const override { return this; }

    const RasterizerDesc& Desc() const { return mDesc; }
    RasterizerDesc& Desc() { return mDesc; }

private:
    RasterizerDesc mDesc;
};

class ADepthStencilState : public Prototype<ADepthStencilState, IDeviceState, "ADepthStencilState"> {
public:
    explicit ADepthStencilState(const DepthStencilDesc& desc = {}) : mDesc(desc) {}

    EStateKind Kind() const override { return EStateKind::DepthStencil; }
    const ADepthStencilState* DepthStencilPart() const override { return this; }

    const DepthStencilDesc& Desc() const { return mDesc; }
    DepthStencilDesc& Desc() { return mDesc; }

private:
    DepthStencilDesc mDesc;
};

class ABlendState : public Prototype<ABlendState, IDeviceState, "ABlendState"> {
public:
    explicit ABlendState(const BlendDesc& desc = {}) : mDesc(desc) {}

    EStateKind Kind() const override { return EStateKind::Blend; }
    const ABlendState* BlendPart() const override { return this; }

    const BlendDesc& Desc() const { return mDesc; }
    BlendDesc& Desc() { return mDesc; }

private:
    BlendDesc mDesc;
};

/// A bundle of up to one state of each kind.
class ABaseRenderState : public Prototype<ABaseRenderState, IDeviceState, "ABaseRenderState"> {
public:
    EStateKind Kind() const override { return EStateKind::Combined; }

    const ARasterizerState* RasterizerPart() const override { return mRasterizer.Get(); }
    const ADepthStencilState* DepthStencilPart() const override { return mDepthStencil.Get(); }
    const ABlendState* BlendPart() const override { return mBlend.Get(); }

    void RasterizerPart(const ARasterizerState* state) { mRasterizer = state; }
    void DepthStencilPart(const ADepthStencilState* state) { mDepthStencil = state; }
    void BlendPart(const ABlendState* state) { mBlend = state; }

private:
    AutoPtr<const ARasterizerState> mRasterizer;
    AutoPtr<const ADepthStencilState> mDepthStencil;
    AutoPtr<const ABlendState> mBlend;
};

/// The stock state "ZLess", to start from.
class ZLess : public ADepthStencilState {
public:
    ZLess();
};

/// The stock state "ZLessNoW", to start from: ZLess that writes no depth.
class ZLessNoW : public ADepthStencilState {
public:
    ZLessNoW();
};

} // namespace QEL::Devices
