#pragma once

#include <qel/platform/objects/math/Vector.h>
#include <qel/toolkit/Forward.h>

namespace QEL::Devices {
class AFragment;
}

namespace QEL::Graphics {

/// What a physical sky looks like; at first, a clear afternoon. Colours are linear.
struct SunAndSkyValues {
    bool operator==(const SunAndSkyValues&) const = default;

    bool mOn = true;
    float mMultiplier = 1;
    /// From luminance to colour values. A negative x stands for a scale that suits a display.
    vec4f mRGBUnitConversion{-1, -1, -1, 1};
    float mHaze = 0;
    /// From -1, bluish, to 1, reddish.
    float mRedBlueShift = 0;
    float mSaturation = 1;
    /// Both in tenths of the height of a unit direction.
    float mHorizonHeight = 0;
    float mHorizonBlur = 0.1f;
    vec4f mGroundColor{0.2f, 0.2f, 0.2f, 1};
    /// The sky gets no darker than this.
    vec4f mNightColor{0, 0, 0, 1};
    /// Towards the sun; of any length but zero.
    vec3f mSunDirection{1, 1, 1};
    float mSunDiskIntensity = 1;
    float mSunDiskScale = 4;
    float mSunGlowIntensity = 1;
    vec4f mSunColor{1, 1, 1, 1};
    /// Otherwise z is.
    bool mYIsUp = false;
};

/// The record that a host keeps, for a graph that draws the sky and for `SunAndSkyTexture`.
class SunAndSkyParameters : public Identified<SunAndSkyParameters, ARefCounted, "SunAndSkyParameters">,
                            public SunAndSkyValues {
public:
    SunAndSkyParameters() = default;
    SunAndSkyParameters(const SunAndSkyParameters&) = default;

    /// These two pass over the fourth component of the unit conversion.
    SunAndSkyParameters& operator=(const SunAndSkyParameters& other);
    bool IsEqual(const SunAndSkyParameters& other) const;

    /// Sets the fragment's own inputs "physicalSkyOn" to "physicalSkyYIsUp", in the order of the members. Ends with
    /// false at the first that it lacks.
    bool ApplyParameters(AFragment* fragment) const;
};

} // namespace QEL::Graphics
