#pragma once

#include <qel/platform/devices/lighting/ShadowMapShadower.h>
#include <qel/platform/devices/parameters/AParameter.h>

namespace QEL::Devices {

/// Stored in files.
enum class ELightType : int32_t { Ambient = 0, Point = 1, Spot = 2, Directional = 3 };

/// A value that a parameter may stand in for.
template <class T>
struct BoundValue {
    T mValue;
    AutoPtr<AParameter> mParameter;

    T Get() const {
        if (!mParameter) return mValue;
        if constexpr (std::is_same_v<T, float>)
            return mParameter->AsFloat();
        else if constexpr (std::is_same_v<T, vec2f>)
            return mParameter->AsFloat2();
        else
            return mParameter->AsFloat3();
    }
};

struct LightDescription {
    ELightType mType = ELightType::Directional;
    BoundValue<vec3f> mColor{{1, 1, 1}};
    /// Reaches every surface. It is all that an ambient light gives.
    vec3f mAmbientColor;
    BoundValue<vec3f> mSpecularColor{{1, 1, 1}};
    BoundValue<vec3f> mPosition{};
    /// The way the light travels.
    BoundValue<vec3f> mDirection{{0, 0, -1}};
    /// The cosines of the angles from the axis at which a spot light starts to fade, and ends.
    BoundValue<vec2f> mSpotlightCosCone{{0.9f, 0.8f}};
    /// (a, b, c): at distance d the light is divided by a + b d + c d d.
    BoundValue<vec3f> mAttenuation{{1, 0, 0}};
    /// Nothing farther from a point or spot light is lit.
    BoundValue<float> mRange{1e6f};
    /// A texture parameter: the shadow map, where the shadower holds none.
    AutoPtr<AParameter> mShadowMapParameter;
};

class LightInstance : public Identified<LightInstance, EnvironmentInstance, "LightInstance"> {
public:
    /// A white light with an empty shadow-map parameter.
    explicit LightInstance(ELightType type, bool physical = false);

    const LightDescription& Description() const { return mDescription; }
    /// For an edit made before the next draw: do not keep the reference.
    LightDescription& EditDescription();

    AShadower* Shadower() const { return mShadower.Get(); }
    void Shadower(AShadower* shadower) { Edit(mShadower, shadower); }

private:
    LightDescription mDescription;
    AutoPtr<AShadower> mShadower;
};

} // namespace QEL::Devices
