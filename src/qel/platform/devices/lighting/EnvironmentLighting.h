#pragma once

#include <qel/platform/devices/textures/TextureInstance.h>

namespace QEL::Devices {

class GraphicScheme;

/// The image-based light of a scheme as qel/Lighting.fxh takes it.
struct EnvironmentLighting {
    /// The `Index` of a sampler with the semantic "EnvironmentMap".
    enum EMap { DiffuseMap, GlossyMap, MapCount };

    struct Map {
        AutoPtr<TextureInstance> mTexture; ///< Null for none.
        SamplerDesc mSampler;
    };

    /// Of the first `IBLInstance` that is switched on and has a map.
    static EnvironmentLighting Of(const GraphicScheme& scheme);

    bool Has(EMap map) const { return mMaps[map].mTexture != nullptr; }
    bool Shines() const { return Has(DiffuseMap) || Has(GlossyMap); }

    std::array<Map, MapCount> mMaps;
    /// The environment's x, y and z axes in the world; (diffuse gain, log2 of the lowest shininess); (glossy gain, log2
    /// of the highest).
    std::array<vec4f, 5> mVectors;
};

} // namespace QEL::Devices
