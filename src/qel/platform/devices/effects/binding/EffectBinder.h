#pragma once

#include <qel/platform/devices/effects/binding/EffectModule.h>

namespace QEL::Devices {

class EffectInstance;
class ParameterValues;

/// Carries the values of a draw to one device. This is the path of every draw: once a variant has been seen here, it
/// allocates nothing and takes no lock.
class EffectBinder {
public:
    /// Chooses the variant for a draw. False if it does not compile.
    bool Select(const EffectModule& module, ADrawContext& context, const EffectInstance& instance);
    void Deselect() { mValues = nullptr; }

    /// Sets the program, uniforms and textures of a pass of the selected variant; nothing if there is no such pass.
    void Bind(ADrawContext& context, unsigned pass) const;

private:
    VariantKey KeyFor(const EffectModule& module, ADrawContext& context, const EffectInstance& instance);
    const EffectVariant& VariantFor(const EffectModule& module, AVirtualDevice& device, const VariantKey& key);
    void SetUniform(const ADrawContext& context, const UniformBinding& binding) const;
    void SetTexture(const ADrawContext& context, const TextureBinding& binding) const;
    void SetAmbientReflection(AVirtualDevice& device, const UniformBinding& binding) const;
    void SetDiffuseReflection(AVirtualDevice& device, const UniformBinding& binding) const;

    /// What the uniforms of the last bound pass were set from. While the device's uniform epoch stays as that pass
    /// left it, the uniforms that follow only the view or only the lighting still hold their values if those stayed.
    struct BoundPass {
        const CompiledPass* pass = nullptr;
        const AVirtualDevice* device = nullptr;
        uint64_t epoch = 0;
        uint64_t view = 0;
        uint64_t lighting = 0;
    };

    const EffectVariant* mVariant = nullptr;
    const ParameterValues* mValues = nullptr;
    std::vector<const EffectVariant*> mKnownVariants;
    SceneLighting mLighting;
    mutable BoundPass mBound;
};

} // namespace QEL::Devices
