#pragma once

#include <qel/platform/devices/effects/EffectInstance.h>

namespace QEL::Text {

/// The colour, and the atlas page if any, of glyphs or backgrounds. Always sorted and drawn as transparent.
class TextEffectInstance : public Prototype<TextEffectInstance, Devices::EffectInstance, "TextEffectInstance"> {
public:
    /// In the order in which `TextEffect` declares them.
    enum Parameter { kColor, kOpacity, kTexture, kDrawOrderZ };

    using Prototype::Prototype;

    /// A colour or opacity outside 0..1 is ignored.
    vec3f Color() const { return Values().AsFloat3(kColor); }
    void Color(const vec3f& color) {
        if (IsFraction(color.x) && IsFraction(color.y) && IsFraction(color.z)) Values().AsFloat3(kColor, color);
    }
    float Opacity() const { return Values().AsFloat(kOpacity); }
    void Opacity(float opacity) {
        if (IsFraction(opacity)) Values().AsFloat(kOpacity, opacity);
    }

    Devices::TextureInstance* Texture() const { return Values().AsTexture(kTexture); }
    void Texture(Devices::TextureInstance* texture) { Values().AsTexture(kTexture, texture); }

    bool UseDrawOrderZ() const { return Values().AsBool(kDrawOrderZ); }
    void UseDrawOrderZ(bool use) { Values().AsBool(kDrawOrderZ, use); }

    /// The bits of the shader variant that the instance and the context, if any, decide. While the values are
    /// unchanged since the last update, the key of that update (with the effect's own bits) where the context agrees
    /// on clipping.
    unsigned ComputeSpecializationKey(const Devices::ADrawContext* context) const;

    /// Below it, a texel of a glyph's page is dropped, so that the overlapping quads of neighbouring glyphs write no
    /// depth where they are empty. Effects/Text.fx holds the same number.
    static constexpr float kLeastAlpha = 1.0f / 512;

    /// The page's texels below `kLeastAlpha`, where there is a page.
    std::optional<AlphaCut> DropsTexelsByAlpha() const override {
        if (Devices::TextureInstance* page = Texture()) return AlphaCut{page, kLeastAlpha};
        return std::nullopt;
    }

    bool IsTransparent(const Devices::ADrawContext&, const vec4f* = nullptr) const override { return true; }
    void IsTransparent(bool) override {}

private:
    friend class TextEffect;

    static bool IsFraction(float value) { return value >= 0 && value <= 1; }
    /// For a caller that holds LockEffectData.
    unsigned SpecializationKey(const Devices::ADrawContext* context) const;

    /// The full key of the last update, 0 before the first. Guarded by LockEffectData.
    mutable unsigned mCachedKey = 0;
};

} // namespace QEL::Text
