#pragma once

#include <qel/platform/objects/Core.h>
#include <qel/platform/objects/lifetime/SerialNumber.h>
#include <qel/platform/objects/models/EPrimitiveType.h>

#include <atomic>
#include <memory>

namespace QEL::Devices {

class ADrawContext;
class AParameterSet;
class AVertexFormat;
class AVirtualDevice;
class EffectInstance;
class ParameterValues;

/// A way of shading geometry, with typed parameters whose values its instances hold. A draw goes
///
///     Activate, Update, (ActivatePass, draw the geometry) for each pass, PassesFinished, Terminate
///
/// which EffectInstance::DrawPasses wraps. An effect object draws on one device, hence on one thread at a time, and so
/// may keep the state of a draw in its members; other devices, a worker's clone included, draw with a clone that
/// ForDevice makes once. Everything else may be called from any thread.
///
/// A subclass adds its parameters in its constructor. It may draw through a nested effect, which it must take
/// ForDevice like any other; see also NestedEffectData and SpecializedEffectTable.
class ARenderEffect : public Identified<ARenderEffect, ARefCounted, "ARenderEffect"> {
public:
    static constexpr unsigned kNoPass = 0xFFFFFFFF;

    ~ARenderEffect() override;

    /// What the effect cache knows it by, and what a saved instance refers to. May be null.
    const UString* Name() const { return mName; }
    void Name(const UString* name) { mName = name; }

    /// Not counted: an effect may outlive its device, but this pointer then dangles.
    AVirtualDevice* VirtualDevice() const { return mDevice; }

    /// Never null. The values of the parameters are the defaults of instances; the set is fixed by the first instance.
    AParameterSet* Parameters() const { return mParameters.Get(); }
    const ParameterValues& DefaultValues() const;

    virtual AutoPtr<EffectInstance> NewInstance();

    /// The vertex channels that `instance` (null: a new one) reads. Lives as long as the effect; null when unknown.
    virtual AVertexFormat* RequiredVertexFormat(const EffectInstance* instance) const = 0;
    /// What geometry of the given type must be converted to; by default nothing else.
    virtual EPrimitiveType RequiredPrimitiveType(EPrimitiveType type) const { return type; }

    /// An equal effect that draws on another device; null if there can be none.
    virtual AutoPtr<ARenderEffect> CloneEffect(AVirtualDevice& device) const = 0;

    /// This effect, or its clone for that device, which it keeps. Takes no lock once the clone exists.
    ARenderEffect* ForDevice(AVirtualDevice& device) { return &device == mDevice ? this : CloneFor(device); }

    /// `nested` tells that another effect draws through this one.
    virtual void Activate(ADrawContext& context, bool nested = false);
    /// Takes on the values of an instance and of the context. False if nothing can be drawn, which has been reported.
    virtual bool Update(ADrawContext& context, const EffectInstance& instance);
    virtual unsigned GetPassCount(ADrawContext& context) const;
    /// Leaves the device ready for the geometry's draw calls.
    virtual void ActivatePass(ADrawContext& context, unsigned pass);
    virtual void PassesFinished(ADrawContext& context);
    virtual void Terminate();

    bool IsActive() const { return mActive; }
    /// Tells effects apart in the order in which they were made; a device's clone has a number of its own.
    std::uint32_t Serial() const { return mSerial.Value(); }
    unsigned CurrentPass() const { return mCurrentPass; }

protected:
    explicit ARenderEffect(AVirtualDevice& device);
    /// For a clone, which shares the name and the parameters of the original.
    ARenderEffect(AVirtualDevice& device, const ARenderEffect& original);

private:
    struct DeviceClone;
    struct Defaults;

    ARenderEffect* CloneFor(AVirtualDevice& device);

    AVirtualDevice* mDevice;
    const UString* mName = nullptr;
    AutoPtr<AParameterSet> mParameters;
    std::unique_ptr<Defaults> mDefaults;
    std::atomic<DeviceClone*> mClones = nullptr;
    unsigned mCurrentPass = kNoPass;
    bool mActive = false;
    SerialNumber mSerial;
};

using IRenderEffect = ARenderEffect;

} // namespace QEL::Devices
