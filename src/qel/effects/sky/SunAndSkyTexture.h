#pragma once

#include <qel/effects/sky/SunAndSkyParameters.h>
#include <qel/platform/devices/textures/ATextureFunction.h>

namespace QEL::Graphics {

/// The colour of a physical sky by direction, to bake environment maps from: Preetham's daylight model with a sun disk
/// and glow, a ground, and a floor of night colour. It keeps a copy of its parameters, and never changes.
class SunAndSkyTexture : public Identified<SunAndSkyTexture, ATextureFunction, "SunAndSkyTexture"> {
public:
    explicit SunAndSkyTexture(const SunAndSkyParameters& parameters);

    /// `direction` may have any length but zero. Alpha is 1.
    vec4f Evaluate(const vec3f& direction) const override;

private:
    /// Into the model's frame: z is up, and 0 at the horizon. The result is not of unit length.
    vec3f AdjustDirection(const vec3f& direction) const;
    /// What the disk and its glow add, as a multiple of the sun's colour.
    float SunStrength(const vec3f& view) const;
    /// Of the ground rather than the sky, at a height above the horizon.
    float GroundShare(float height) const;

    const SunAndSkyValues mValues;
    const float mTurbidity;
    /// Of unit length, and never below the horizon: a sun that has set stays there, and the sky fades instead.
    vec3f mSun;
    float mSunFade = 1;
    vec3f mSunColor;
};

} // namespace QEL::Graphics
