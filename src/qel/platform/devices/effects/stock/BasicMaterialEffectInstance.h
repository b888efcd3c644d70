#pragma once

#include <qel/platform/devices/effects/EffectInstance.h>

namespace QEL::Devices {

/// A Blinn-Phong material, lit and shadowed by the context's graphic scheme:
///
///     texel * (ambient * ambient light + diffuse * diffuse light) + specular * specular light
///
/// The context's override colour replaces the diffuse colour and the opacity. Unless back faces are culled, both
/// sides are lit. A mesh without normals faces the eye.
class BasicMaterialEffectInstance
    : public Prototype<BasicMaterialEffectInstance, EffectInstance, "BasicMaterialEffectInstance"> {
public:
    using Prototype::Prototype;

    vec3f AmbientColor() const { return Values().AsFloat3(kAmbient); }
    void AmbientColor(const vec3f& color) { Values().AsFloat3(kAmbient, color); }

    vec3f DiffuseColor() const { return Values().AsFloat3(kDiffuse); }
    void DiffuseColor(const vec3f& color) { Values().AsFloat3(kDiffuse, color); }

    vec3f SpecularColor() const { return Values().AsFloat3(kSpecular); }
    void SpecularColor(const vec3f& color) { Values().AsFloat3(kSpecular, color); }

    float Shininess() const { return Values().AsFloat(kShininess); }
    void Shininess(float exponent) { Values().AsFloat(kShininess, exponent); }

    float Opacity() const { return Values().AsFloat(kOpacity); }
    void Opacity(float opacity) { Values().AsFloat(kOpacity, opacity); }

    TextureInstance* Texture() const { return Values().AsTexture(kTexture); }
    void Texture(TextureInstance* texture) { Values().AsTexture(kTexture, texture); }

    /// Tells that the instance is meant for records of (extent, minimum), which fit a unit mesh to a box. Drawing
    /// recognises such records by their format, as an override effect has to.
    bool UseSimpleInstancedDraw() const { return Values().AsBool(kSimpleInstancing); }
    void UseSimpleInstancedDraw(bool use) { Values().AsBool(kSimpleInstancing, use); }

    using EffectInstance::IsTransparent;
    bool IsTransparent(const ADrawContext& context, const vec4f* overrideColor = nullptr) const override {
        return EffectInstance::IsTransparent(context, overrideColor) || (!overrideColor && Opacity() < 1);
    }

private:
    /// In the order of BasicMaterial.fx.
    enum Parameter { kAmbient, kDiffuse, kSpecular, kShininess, kOpacity, kTexture, kSimpleInstancing };
};

} // namespace QEL::Devices
