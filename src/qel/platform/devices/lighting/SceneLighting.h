#pragma once

#include <qel/platform/devices/lighting/EnvironmentLighting.h>
#include <qel/platform/objects/Core.h>
#include <qel/platform/objects/math/Matrix.h>

#include <array>
#include <bit>
#include <optional>
#include <span>
#include <vector>

namespace QEL::Devices {

class ADrawContext;
class GraphicScheme;
class LightInstance;
class TextureInstance;

enum class EShadowMap : uint8_t { None, Flat, Cube };

/// As much of the lighting as shaders are specialised for.
struct LightingShape {
    static constexpr int kMaxShadows = 4;

    uint8_t mLights = 0;
    bool mPositional = false; ///< Some light is a point or a spot.
    std::array<EShadowMap, kMaxShadows> mShadows{};
    bool mDiffuseEnvironment = false;
    bool mGlossyEnvironment = false;

    /// The shadows as one word: a loop over them cost every draw's choice of variant about 25 instructions.
    bool operator==(const LightingShape& other) const {
        using Shadows = std::uint32_t;
        static_assert(sizeof(mShadows) == sizeof(Shadows));
        static_assert(sizeof(LightingShape) == 8, "every member is compared below");
        return mLights == other.mLights && mPositional == other.mPositional &&
               std::bit_cast<Shadows>(mShadows) == std::bit_cast<Shadows>(other.mShadows) &&
               mDiffuseEnvironment == other.mDiffuseEnvironment && mGlossyEnvironment == other.mGlossyEnvironment;
    }
};

/// The active scheme of a context as qel/Lighting.fxh takes it, in the current locale: the first kMaxLights lights
/// that are switched on, and the shadows of the first kMaxShadows that have a shadower. A light whose position,
/// colours, cone or attenuation are not finite adds nothing, as does an ambient colour that is not. For one thread.
class SceneLighting {
public:
    static constexpr int kMaxLights = 48;
    static constexpr int kVectorsPerLight = 5;

    /// Brings the rest up to date for a draw. The lights are packed again only after an edit, or in another view or
    /// frame.
    LightingShape Update(const ADrawContext& context);

    const vec3f& Ambient() const { return mAmbient; }
    std::span<const vec4f> Lights() const { return mVectors; }
    const std::array<mat4f, LightingShape::kMaxShadows>& ShadowMatrices() const { return mShadowMatrices; }
    const TextureInstance* ShadowMap(int light) const;
    const EnvironmentLighting& Environment() const { return mEnvironment; }
    /// Changes each time the lights are packed again, and only then: while it stays, so do all values above.
    uint64_t Revision() const { return mRevision; }

private:
    /// While these stay the same, so does the packed form, and the scheme still holds the lights that cast shadows.
    struct Stamp {
        const GraphicScheme* mScheme = nullptr;
        uint64_t mRevision = 0;
        uint64_t mView = 0;
        uint32_t mFrame = 0;

        bool operator==(const Stamp&) const = default;
    };

    void Pack(const GraphicScheme& scheme, const ADrawContext& context);
    /// False, packing nothing, when the shaders take no more lights or some value the shader reads is not finite.
    bool AddLight(const LightInstance& light, const vec3d& origin);
    void AddHeadlight(const vec3f& direction);
    /// The matrix that the shaders read a light's shadow by; none where a value of it is not finite.
    static std::optional<mat4f> ShadowMatrixOf(const LightInstance& light, const vec3d& origin);

    Stamp mStamp;
    uint64_t mRevision = 0;
    vec3f mAmbient;
    std::vector<vec4f> mVectors;
    bool mPositional = false;
    std::vector<const LightInstance*> mShadowCasters;
    std::array<mat4f, LightingShape::kMaxShadows> mShadowMatrices;
    EnvironmentLighting mEnvironment;
};

} // namespace QEL::Devices
