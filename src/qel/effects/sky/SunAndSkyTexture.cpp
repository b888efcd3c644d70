#include <qel/effects/sky/SunAndSkyTexture.h>

#include <algorithm>

namespace QEL::Graphics {
namespace {

constexpr float kClearTurbidity = 2;
/// The model divides by the height of a direction.
constexpr float kLowestHeight = 0.001f;
constexpr float kDisplayConversion = 1.25e-5f;
/// The angular radius of the sun, and how many times wider its glow is.
constexpr float kSunRadius = 0.00465f;
constexpr float kGlowRadii = 10;

float AngleOf(float cosine) {
    return std::acos(std::clamp(cosine, -1.0f, 1.0f));
}

float SmoothRamp(float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

vec3f AboveHorizon(const vec3f& direction) {
    return Normalized(vec3f(direction.x, direction.y, std::max(direction.z, kLowestHeight)));
}

/// A sun that has set is lifted to the lowest height. Lifting alone would raise one that stands far below into the
/// sky, and one straight below to the zenith; so its bearing is lengthened to at least half a unit first, which keeps
/// every set sun within twice the lowest height. One straight below has no bearing, and takes the x axis.
vec3f SunOnHorizon(const vec3f& sun) {
    if (!(sun.z < 0)) return AboveHorizon(sun);
    constexpr float kShortestBearing = 0.5f;
    const vec2f bearing = Normalized(sun.XY());
    const vec2f level = bearing == vec2f()                    ? vec2f(kShortestBearing, 0)
                        : Length(sun.XY()) < kShortestBearing ? bearing * kShortestBearing
                                                              : sun.XY();
    return Normalized(vec3f(level.x, level.y, kLowestHeight));
}

/// Perez's distribution of one quantity over the sky.
struct Perez {
    /// `height` is the cosine of the angle to the zenith, `toSun` that of the angle to the sun.
    float At(float height, float toSun) const {
        return (1 + a * std::exp(b / height)) * (1 + c * std::exp(d * AngleOf(toSun)) + e * toSun * toSun);
    }
    float OverZenith(float height, float toSun, float sunHeight) const { return At(height, toSun) / At(1, sunHeight); }

    float a, b, c, d, e;
};

/// The luminance in a direction, as a multiple of that at the zenith.
float ScaleFactor(const vec3f& view, const vec3f& sun, float t) {
    const Perez luminance{0.178721f * t - 1.463037f, -0.355402f * t + 0.427494f, -0.022669f * t + 5.325056f,
                          0.120647f * t - 2.577052f, -0.066967f * t + 0.370275f};
    return luminance.OverZenith(view.z, std::max(Dot(sun, view), 0.0f), sun.z);
}

vec2f ZenithChromaticity(float sunAngle, float t) {
    const vec4f powers(sunAngle * sunAngle * sunAngle, sunAngle * sunAngle, sunAngle, 1);
    const auto fit = [&](const vec4f& square, const vec4f& linear, const vec4f& constant) {
        return Dot(powers, square) * t * t + Dot(powers, linear) * t + Dot(powers, constant);
    };
    return {fit({0.00165f, -0.003742f, 0.002088f, 0}, {-0.029028f, 0.063773f, -0.03202f, 0.003948f},
                {0.116936f, -0.21196f, 0.060523f, 0.258852f}),
            fit({0.002759f, -0.006105f, 0.003162f, 0}, {-0.042149f, 0.089701f, -0.041536f, 0.005158f},
                {0.153467f, -0.267568f, 0.066698f, 0.266881f})};
}

vec3f ComputeColorXYZ(const vec3f& view, const vec3f& sun, float t, float luminance) {
    const Perez ofX{-0.019257f * t - (0.29f - 0.09f * std::sqrt(sun.z)), -0.066513f * t + 0.000818f,
                    -0.000417f * t + 0.212479f, -0.064097f * t - 0.898875f, -0.003251f * t + 0.045178f};
    const Perez ofY{-0.016698f * t - 0.260787f, -0.094958f * t + 0.009213f, -0.007928f * t + 0.21023f,
                    -0.04405f * t - 1.653694f, -0.010922f * t + 0.052919f};

    const vec2f zenith = ZenithChromaticity(AngleOf(sun.z), t);
    const float x = zenith.x * ofX.OverZenith(view.z, Dot(sun, view), sun.z);
    const float y = zenith.y * ofY.OverZenith(view.z, Dot(sun, view), sun.z);
    return vec3f(x / y, 1, (1 - x - y) / y) * luminance;
}

vec3f ComputeSkyColor(const vec3f& sun, const vec3f& view, float t) {
    const float chi = (0.4444444f - t / 120) * (kPi<float> - 2 * AngleOf(sun.z));
    // Only the first term is scaled from kilocandelas, which skies have been tuned to.
    const float zenith = 1000 * (4.0453f * t - 4.971f) * std::tan(chi) - 0.2155f * t + 2.4192f;

    const vec3f xyz = ComputeColorXYZ(view, sun, t, zenith * ScaleFactor(view, sun, t));
    const vec3f rgb(Dot(xyz, vec3f(3.241f, -1.537f, -0.499f)), Dot(xyz, vec3f(-0.969f, 1.876f, 0.042f)),
                    Dot(xyz, vec3f(0.056f, -0.204f, 1.057f)));
    return rgb * kPi<float>;
}

/// What is left of sunlight after scattering by molecules and aerosols, and absorption by ozone.
vec3f ComputeSunColor(const vec3f& sun, float turbidity) {
    const double opticalMass = 1 / (sun.z + 0.15 * std::pow(93.885 - AngleOf(sun.z) * 180 / kPi<double>, -1.253));
    const double aerosols = 0.04608 * turbidity - 0.04586;
    const auto transmitted = [&](double micrometres, double ozone) {
        const double depth =
            0.008735 * std::pow(micrometres, -4.08) + aerosols * std::pow(micrometres, -1.3) + ozone * 0.0035;
        return static_cast<float>(std::exp(-opticalMass * depth));
    };
    return {transmitted(0.61, 12) * 129074.71f, transmitted(0.55, 8.5) * 128042.12f,
            transmitted(0.47, 0.9) * 117587.06f};
}

/// Haze greys a sky that is not meant to be garish.
float AdjustSaturation(float saturation, float turbidity) {
    if (saturation > 1) return saturation;

    const float haze = std::clamp((turbidity - kClearTurbidity) / 15, 0.0f, 1.0f);
    return std::lerp(saturation, saturation * saturation * saturation, haze * haze * haze);
}

vec3f ShiftSkyColor(const vec3f& color, float saturation, float shift) {
    const vec3f grey = vec3f(1, 1, 1) * Dot(color, vec3f(0.212671f, 0.71516f, 0.072169f));
    vec3f saturated = saturation > 0 ? Max(color, vec3f()) * saturation + grey * (1 - saturation) : grey;
    if (saturation > 1) saturated = Max(saturated, vec3f());
    return saturated * vec3f(1 + shift, 1, 1 - shift);
}

} // namespace

SunAndSkyTexture::SunAndSkyTexture(const SunAndSkyParameters& parameters)
    : Identified("SunAndSky"_id, ETextureDomain::Direction),
      mValues(parameters),
      mTurbidity(kClearTurbidity + std::max(parameters.mHaze, 0.0f)) {
    const vec3f sun = Normalized(AdjustDirection(mValues.mSunDirection));
    mSun = SunOnHorizon(sun);
    mSunFade = 1 + std::min(sun.z, 0.0f);
    mSunColor = ComputeSunColor(mSun, mTurbidity) * mValues.mSunColor.XYZ();
}

vec4f SunAndSkyTexture::Evaluate(const vec3f& direction) const {
    if (!mValues.mOn || mValues.mMultiplier <= 0) return {0, 0, 0, 1};

    const vec3f adjusted = AdjustDirection(direction);
    const vec3f view = AboveHorizon(adjusted);
    const vec3f conversion =
        mValues.mRGBUnitConversion.x < 0 ? vec3f(1, 1, 1) * kDisplayConversion : mValues.mRGBUnitConversion.XYZ();
    const vec3f radiance = ComputeSkyColor(mSun, view, mTurbidity) * mSunFade + mSunColor * SunStrength(view);
    const vec3f sky = radiance * conversion * mValues.mMultiplier;

    const float groundShare = GroundShare(adjusted.z);
    const float skyShare = 1 - groundShare;
    const vec3f ground = mValues.mGroundColor.XYZ() * Dot(sky, vec3f(0.3f, 0.59f, 0.11f));
    const vec3f color = ShiftSkyColor(ground * groundShare + sky * skyShare,
                                      AdjustSaturation(mValues.mSaturation, mTurbidity), mValues.mRedBlueShift);
    return {skyShare > 0 ? Max(color, mValues.mNightColor.XYZ() * skyShare) : color, 1};
}

vec3f SunAndSkyTexture::AdjustDirection(const vec3f& direction) const {
    vec3f adjusted = Normalized(direction);
    if (mValues.mYIsUp) std::swap(adjusted.y, adjusted.z);
    adjusted.z -= mValues.mHorizonHeight / 10;
    return adjusted;
}

float SunAndSkyTexture::SunStrength(const vec3f& view) const {
    if (mValues.mSunDiskIntensity <= 0 || mValues.mSunDiskScale <= 0) return 0;

    constexpr float kSmallestAngle = 0.01f;
    const float glowRadius = mValues.mSunDiskScale * kSunRadius * kGlowRadii;
    const float nearness = 1 - std::max(AngleOf(Dot(mSun, view)), kSmallestAngle) / glowRadius;
    if (nearness <= 0) return 0;

    // The disk's edge lies one and a half radii out, and haze softens it.
    const float disk = 100 * SmoothRamp((nearness * kGlowRadii - 8.5f) / (1 + mTurbidity / 50));
    const float glow = 2 * nearness * nearness * nearness;
    return disk * mValues.mSunDiskIntensity + glow * mValues.mSunGlowIntensity;
}

float SunAndSkyTexture::GroundShare(float height) const {
    if (height > 0) return 0;
    return mValues.mHorizonBlur > 0 ? SmoothRamp(-height / (mValues.mHorizonBlur / 10)) : 1;
}

} // namespace QEL::Graphics
