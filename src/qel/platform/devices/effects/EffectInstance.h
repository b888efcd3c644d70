#pragma once

#include <qel/platform/devices/effects/ARenderEffect.h>
#include <qel/platform/devices/effects/ParameterValues.h>
#include <qel/platform/objects/lifetime/AAttachable.h>
#include <qel/platform/objects/lifetime/SerialNumber.h>
#include <qel/platform/objects/support/ScopeGuard.h>
#include <qel/platform/objects/threads/Mutex.h>

#include <optional>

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
        if (!mValues.HoldsObjects()) return;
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

    /// Whether the effect lays its triangles out on the screen about the points that it is given (a symbol's quad), so
    /// that their winding in the picture does not follow the world matrix: a mirroring one leaves their front alone.
    virtual bool LaysOutOnTheScreen() const { return false; }

    /// Where the effect drops the texels of a texture whose alpha lies below a cut-off (a glyph atlas's page), so that
    /// a picture of ids can drop the same ones.
    struct AlphaCut {
        TextureInstance* texture = nullptr;
        float below = 0;
    };
    /// None by default: what the effect draws, it draws whole.
    virtual std::optional<AlphaCut> DropsTexelsByAlpha() const { return std::nullopt; }

    /// How many pixels beyond an image of this size a pass over it reads, on each axis: by default the value of
    /// the integer parameter "MarginSize", if the effect has one.
    virtual vec2i MarginSize(const vec2i& imageSize) const;

    /// What a nesting effect keeps for this instance. It is made and used while drawing, by any thread that draws the
    /// instance, so it is read and changed only under LockEffectData; NestedInstanceFor does both.
    NestedEffectData* EffectData() const { return mEffectData.get(); }
    void EffectData(std::unique_ptr<NestedEffectData> data) const;
    /// Guards the effect data and the changed marks of the values while threads draw the instance at once.
    [[nodiscard]] std::unique_lock<Threads::SpinMutex> LockEffectData() const {
        return std::unique_lock(mEffectDataLock);
    }

    /// Tells instances apart in the order in which they were made; a copy has a number of its own.
    std::uint32_t Serial() const { return mSerial.Value(); }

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
    /// What the instance says begins a cache line after its reference count: every render item of a shared material
    /// counts it, from every thread, while nodes read the effect and the values to choose their buffers' format.
    alignas(64) AutoPtr<ARenderEffect> mEffect;
    ParameterValues mValues;
    const UString* mName = nullptr;
    mutable std::unique_ptr<NestedEffectData> mEffectData;
    mutable Threads::SpinMutex mEffectDataLock;
    bool mTransparent = false;
    bool mInstanced = false;
    SerialNumber mSerial;
};

/// The instances of inner effects into which an outer effect translates the values of one of its own instances: one
/// for each key (of a variant, say) that the outer effect has drawn the instance with, 0 where there is only one. An
/// entry lasts as long as the data, so that a thread may go on drawing through one while another thread turns to
/// another key; that is also why a change of key keeps the entries.
class NestedEffectData {
public:
    NestedEffectData() = default;
    explicit NestedEffectData(AutoPtr<EffectInstance> instance, unsigned key = 0) { Add(key, std::move(instance)); }

    /// The first entry's.
    EffectInstance& Instance() const { return *mEntries.front().instance; }

    struct Entry {
        unsigned key;
        AutoPtr<EffectInstance> instance;
        /// Whether it holds every value of the outer instance. A new one does not.
        bool isCurrent = false;
    };

    Entry* Find(unsigned key);
    Entry& Add(unsigned key, AutoPtr<EffectInstance> instance);
    /// After the outer values changed, which only `current` has taken.
    void OutdateAllBut(const Entry& current);

private:
    std::vector<Entry> mEntries;
};

/// What a nesting effect's Update does first, safely while other threads draw the same instance: finds the nested
/// instance of `instance` for `key`, or makes it with `make()`, and brings it up to the values of `instance` with
/// `translate(nested, force)`, which copies the values marked changed, or every value when `force`; then clears the
/// changed marks. Answers null when `make` gives nothing. The nested instance lives as long as the effect data of
/// `instance`, and is changed again only after `instance` is.
template <class Make, class Translate>
EffectInstance* NestedInstanceFor(const EffectInstance& instance, unsigned key, Make&& make, Translate&& translate) {
    const auto lock = instance.LockEffectData();
    NestedEffectData* data = instance.EffectData();
    if (!data) {
        instance.EffectData(std::make_unique<NestedEffectData>());
        data = instance.EffectData();
    }
    NestedEffectData::Entry* entry = data->Find(key);
    if (!entry) {
        AutoPtr<EffectInstance> made = make();
        if (!made) return nullptr;
        entry = &data->Add(key, std::move(made));
    }

    const bool isChanged = instance.Values().IsDirty();
    if (isChanged || !entry->isCurrent) {
        translate(*entry->instance, !entry->isCurrent);
        entry->isCurrent = true;
        if (isChanged) data->OutdateAllBut(*entry);
        instance.Values().ClearDirty();
    }
    return entry->instance.Get();
}

} // namespace QEL::Devices
