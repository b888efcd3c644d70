/*
 * Finds effects by base name and sets their parameters by name for the image passes. Values go
 * straight into the effect instance, so they must be set before the quad that uses them is drawn.
 */
#include <qel/effects/ibl/ImagePassHelpers.h>

#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/device/AVirtualDevice.h>
#include <qel/platform/devices/effects/EffectCache.h>
#include <qel/platform/devices/system/FileHandler.h>
#include <qel/platform/devices/system/Sys.h>
#include <qel/platform/devices/textures/SamplerStateCache.h>

namespace QEL::Graphics {

AutoPtr<ARenderEffect> AcquireEffect(AVirtualDevice& device, std::wstring_view name,
                                     std::span<const ShaderMacro> macros) {
    // A host's file for this kind of device goes before the built-in one.
    for (const wchar_t* suffix : {device.EffectFileSuffix(), L".fx"}) {
        const KString path = KString(name) + suffix;
        // The first file found decides: if its effect cannot be acquired, the next suffix is not
        // tried.
        if (!Sys::FileHandler().Find(path, EFileKind::Effect).empty())
            return device.Effects().Acquire(Intern(path), nullptr, macros);
    }
    return nullptr;
}

void SetEffectTextureSampler(EffectInstance& effect, const UString* textureName, const UString* samplerName,
                             TextureInstance* texture) {
    const int index = effect.IndexOf(textureName);
    if (index < 0) return;

    // Callers pass temporaries from TexInstanceFromTarget, so the values must hold their own
    // reference.
    effect.Values().AsTexture(index, texture);
    // With a null texture the sampler set earlier stays.
    if (texture && texture->SamplerState())
        effect.Values().AsSampler(effect.IndexOf(samplerName), texture->SamplerState());
}

void SetEffectFloat2(EffectInstance& effect, const UString* name, const vec2f& value) {
    // The index is not checked here, so AsFloat2 has to ignore that of an absent name.
    effect.Values().AsFloat2(effect.IndexOf(name), value);
}

AutoPtr<TextureInstance> TexInstanceFromTarget(ADrawContext& context, ATarget* target, ETextureFilter filter) {
    return Make<TextureInstance>(target, context.VirtualDevice()->Samplers().Acquire(filter, ETextureAddress::Wrap));
}

} // namespace QEL::Graphics
