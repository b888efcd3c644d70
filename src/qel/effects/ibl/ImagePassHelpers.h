#pragma once

// For passes over images that are written in C++. Parameters are looked up by name; one that is absent is skipped.

#include <qel/platform/devices/effects/EffectInstance.h>
#include <qel/platform/devices/effects/ShaderMacro.h>
#include <qel/platform/devices/textures/TextureInstance.h>
#include <qel/toolkit/Forward.h>

namespace QEL::Devices {
class ATarget;
}

namespace QEL::Graphics {

/// The effect in the file with that base name; null, silently, when there is no such file.
AutoPtr<ARenderEffect> AcquireEffect(AVirtualDevice& device, std::wstring_view name,
                                     std::span<const ShaderMacro> macros);

/// The sampler is set to that of `texture`, if it has one.
void SetEffectTextureSampler(EffectInstance& effect, const UString* textureName, const UString* samplerName,
                             TextureInstance* texture);
void SetEffectFloat2(EffectInstance& effect, const UString* name, const vec2f& value);

/// With wrapping coordinates.
AutoPtr<TextureInstance> TexInstanceFromTarget(ADrawContext& context, ATarget* target, ETextureFilter filter);

} // namespace QEL::Graphics
