#pragma once

#include <qel/platform/devices/effects/EffectInstance.h>

namespace QEL::Devices {

/// How a texel meets the colour of a solid effect. Stored in files.
enum class ETextureBlendMode : int32_t { Replace = 0, Modulate = 1 };

/// Unlit: exactly one colour (at first opaque white), or a texture. The context's override colour replaces colour and
/// opacity, unless the instance is itself the context's override effect.
class SolidEffectInstance : public Prototype<SolidEffectInstance, EffectInstance, "SolidEffectInstance"> {
public:
    using Prototype::Prototype;

    vec3f Color() const { return Values().AsFloat3(kColor); }
    void Color(const vec3f& color) { Values().AsFloat3(kColor, color); }

    float Opacity() const { return Values().AsFloat(kOpacity); }
    void Opacity(float opacity) { Values().AsFloat(kOpacity, opacity); }

    TextureInstance* Texture() const { return Values().AsTexture(kTexture); }
    void Texture(TextureInstance* texture) { Values().AsTexture(kTexture, texture); }

    /// Whether the texture's alpha multiplies the opacity.
    bool TextureAlphaFlag() const { return Values().AsBool(kTextureAlpha); }
    void TextureAlphaFlag(bool useAlpha) { Values().AsBool(kTextureAlpha, useAlpha); }

    ETextureBlendMode TextureBlendMode() const { return ETextureBlendMode(Values().AsInt(kBlendMode)); }
    void TextureBlendMode(ETextureBlendMode mode) { Values().AsInt(kBlendMode, static_cast<int>(mode)); }

    /// Above 0, with a texture: the colour is drawn unchanged where the texel's alpha reaches this, and nothing
    /// elsewhere. Only an instance of `StockEffectNames::SolidCutOut()` has it, so that what the others store stays as
    /// it was; another answers 0 and ignores it. Found by its name.
    bool HasAlphaCutOff() const { return IndexOf(AlphaCutOffName()) >= 0; }
    float AlphaCutOff() const {
        const int index = IndexOf(AlphaCutOffName());
        return index < 0 ? 0.0f : Values().AsFloat(index);
    }
    void AlphaCutOff(float alpha) {
        if (const int index = IndexOf(AlphaCutOffName()); index >= 0) Values().AsFloat(index, alpha);
    }

    /// Whether everything is drawn in front of the frame's earlier draws of this kind, whatever its own depth.
    bool UseDrawOrderZ() const { return Values().AsBool(kDrawOrderZ); }
    void UseDrawOrderZ(bool use) { Values().AsBool(kDrawOrderZ, use); }

    using EffectInstance::IsTransparent;
    bool IsTransparent(const ADrawContext& context, const vec4f* overrideColor = nullptr) const override {
        return EffectInstance::IsTransparent(context, overrideColor) || (!overrideColor && Opacity() < 1) ||
               (TextureAlphaFlag() && Texture());
    }

    /// Where the texture's alpha multiplies the opacity, its texels of no alpha show nothing (an image's holes): those
    /// below half the least step of eight bits.
    std::optional<AlphaCut> DropsTexelsByAlpha() const override {
        if (TextureInstance* texture = Texture(); texture && TextureAlphaFlag()) return AlphaCut{texture, kNoAlpha};
        return std::nullopt;
    }
    static constexpr float kNoAlpha = 1.0f / 512;

private:
    static const UString* AlphaCutOffName() { return "AlphaCutOff"_id; }

    /// In the order of Solid.fx.
    enum Parameter { kColor, kOpacity, kTexture, kTextureAlpha, kDrawOrderZ, kBlendMode };
};

} // namespace QEL::Devices
