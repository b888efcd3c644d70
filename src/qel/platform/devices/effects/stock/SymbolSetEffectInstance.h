#pragma once

#include <qel/platform/devices/effects/EffectInstance.h>

namespace QEL::Devices {

/// Draws symbols upright at a fixed size on the screen. The four vertices of a symbol lie at its position and carry
/// its colour, their corner (plus or minus a half, y up) in texture set 0 and their place in the atlas in set 1.
class SymbolSetEffectInstance : public Prototype<SymbolSetEffectInstance, EffectInstance, "SymbolSetEffectInstance"> {
public:
    using Prototype::Prototype;

    TextureInstance* Texture() const { return Values().AsTexture(kTexture); }
    void Texture(TextureInstance* texture) { Values().AsTexture(kTexture, texture); }

    /// In pixels; at first 16 by 16.
    vec2f SymbolSize() const { return Values().AsFloat2(kSize); }
    void SymbolSize(const vec2f& size) { Values().AsFloat2(kSize, size); }

    /// Its quads go clockwise on the screen, whatever the world matrix.
    bool LaysOutOnTheScreen() const override { return true; }

private:
    /// In the order of SymbolSet.fx.
    enum Parameter { kTexture, kSize };
};

} // namespace QEL::Devices
