#pragma once

#include <qel/platform/devices/effects/ARenderEffect.h>
#include <qel/platform/devices/effects/ParameterValues.h>
#include <qel/platform/objects/lifetime/AAttachable.h>
#include <qel/platform/objects/support/ScopeGuard.h>

namespace QEL::Devices {

class NestedEffectData;

/// An effect with values for its parameters: a material. Made by ARenderEffect::NewInstance. Drawing only reads it, so
/// any number of threads may draw one instance while nobody changes it; a change shows in the next draw.
class EffectInstance : public Prototype<EffectInstance, ARefCounted, "EffectInstance">, public AAttachable {
public:
    explicit EffectInstance(ARenderEffect& effect);
    /// Copies the name, the values and the flags; neither the attachments nor the effect data.
    EffectInstance(const EffectInstance& other);
    ~EffectInstance() override;

    /// The effect's name unless it was given one.
    const UString* Name() const { return mName ? mName : mEffect->Name(); }
    void Name(const UString* name) { mName = name; }

    /// Never null.
    ARenderEffect* Effect() const { return mEffect.Get(); }
    AVirtualDevice* VirtualDevice() const { return mEffect->VirtualDevice(); }
    /// The effect that draws on the context's device; the instance's own for a context without one. Null if the effect
    /// cannot be had there.
    ARenderEffect* GetContextEffect(const ADrawContext& context) const;

    ParameterValues& Values() { return mValues; }
    const ParameterValues& Values() const { return mValues; }

    /// The index of the parameter with that name, or else with that name in the shader; -1 if there is none.
    int IndexOf(const UString* name) const;

    /// Whether both draw alike: same class, effect, flags and values.
    virtual bool ValueEquals(const EffectInstance& other) const;

    /// Calls `visit(TextureInstance&)` for each texture that the instance holds.
    template <class Visit>
    void ForEachTexture(Visit&& visit) const {
        for (int index = 0; index < mValues.Count(); ++index)
            if (TextureInstance* texture = mValues.AsTexture(index)) visit(*texture);
    }

    AVertexFormat* RequiredVertexFormat() const { return mEffect->RequiredVertexFormat(this); }

    /// Whether what it draws must be blended, under the given override colour if there is one.
    virtual bool IsTransparent(const ADrawContext& context, const vec4f* overrideColor = nullptr) const;
    /// Marks the instance transparent whatever its values.
    virtual void IsTransparent(bool transparent) { mTransparent = transparent; }

    /// Whether the instance is the one meant for an instanced mesh, and so takes colours from its records. Every
    /// effect places the copies of such a mesh, whatever this says. The setter answers whether it agreed.
    bool InstancedFlag() const { return mInstanced; }
    virtual bool InstancedFlag(bool instanced);

    /// How many pixels beyond an image of this size a pass over it reads, on each axis: by default the value of
    /// the integer parameter "MarginSize", if the effect has one.
    virtual vec2i MarginSize(const vec2i& imageSize) const;

    /// What a nesting effect keeps for this instance. It is made and used while drawing, so an effect whose instances
    /// are drawn by several threads at once must guard it.
    NestedEffectData* EffectData() const { return mEffectData.get(); }
    void EffectData(std::unique_ptr<NestedEffectData> data) const;

    /// Hands the current values to the effect. False if it cannot draw.
    bool Apply(ADrawContext& context) const;

    /// Calls `drawGeometry()` once for each pass, with the device set up for it and for the context's geometry.
    template <class DrawGeometry>
    bool DrawPasses(ADrawContext& context, DrawGeometry&& drawGeometry) const {
        ARenderEffect* effect = GetContextEffect(context);
        if (!effect) return false;

        effect->Activate(context);
        const ScopeGuard terminate([effect] { effect->Terminate(); });
        if (!effect->Update(context, *this)) return false;

        for (unsigned pass = 0, count = effect->GetPassCount(context); pass < count; ++pass) {
            effect->ActivatePass(context, pass);
            drawGeometry();
        }
        effect->PassesFinished(context);
        return true;
    }

private:
    AutoPtr<ARenderEffect> mEffect;
    ParameterValues mValues;
    const UString* mName = nullptr;
    mutable std::unique_ptr<NestedEffectData> mEffectData;
    bool mTransparent = false;
    bool mInstanced = false;
};

/// The instance of an inner effect into which an outer effect translates the values of one of its own instances.
class NestedEffectData {
public:
    explicit NestedEffectData(AutoPtr<EffectInstance> instance) : mInstance(std::move(instance)) {}

    EffectInstance& Instance() const { return *mInstance; }

private:
    AutoPtr<EffectInstance> mInstance;
};

} // namespace QEL::Devices
