/*
 * Assigns and compares sky records and hands them on to a fragment's inputs. Assignment and
 * comparison share one helper that neutralises the fourth component of the unit conversion, so
 * they agree on what counts as the same sky. The defaulted copy constructor and ApplyParameters do
 * carry that component. A new member joins assignment and comparison by itself, but needs its own
 * entry in ApplyParameters.
 */
#include <qel/effects/sky/SunAndSkyParameters.h>

#include <qel/platform/devices/fragments/AFragment.h>

namespace QEL::Graphics {
namespace {

// Takes the record by value, so the change stays in the copy and neither operand is touched.
SunAndSkyValues WithConversionAlpha(SunAndSkyValues values, float alpha) {
    values.mRGBUnitConversion.w = alpha;
    return values;
}

template <class T>
bool SetInput(AFragment& fragment, const UString* name, const T& value) {
    InParameter* input = fragment.Input(fragment.Inputs().IndexOfName(name));
    if (!input) return false;

    // The setter is chosen at compile time by the exact type. Whatever is not bool, float or vec3f
    // goes to AsFloat4, so a member of another type needs a branch of its own.
    if constexpr (std::is_same_v<T, bool>)
        input->AsBool(value);
    else if constexpr (std::is_same_v<T, float>)
        input->AsFloat(value);
    else if constexpr (std::is_same_v<T, vec3f>)
        input->AsFloat3(value);
    else
        input->AsFloat4(value);
    return true;
}

} // namespace

SunAndSkyParameters& SunAndSkyParameters::operator=(const SunAndSkyParameters& other) {
    // Calls the base's assignment by name, as a plain one would recurse. If this record has w = 1
    // and the other's conversion is (2, 2, 2, 5), the result is (2, 2, 2, 1).
    SunAndSkyValues::operator=(WithConversionAlpha(other, mRGBUnitConversion.w));
    return *this;
}

bool SunAndSkyParameters::IsEqual(const SunAndSkyParameters& other) const {
    return WithConversionAlpha(*this, 0) == WithConversionAlpha(other, 0);
}

bool SunAndSkyParameters::ApplyParameters(AFragment* fragment) const {
    if (!fragment) return false;

    const auto set = [fragment](const UString* name, const auto& value) { return SetInput(*fragment, name, value); };
    // The chain stops at the first missing input, and those set before it keep their new values.
    return set("physicalSkyOn"_id, mOn) && set("physicalSkyMultiplier"_id, mMultiplier) &&
           set("physicalSkyRGBUnitConversion"_id, mRGBUnitConversion) && set("physicalSkyHaze"_id, mHaze) &&
           set("physicalSkyRedBlueShift"_id, mRedBlueShift) && set("physicalSkySaturation"_id, mSaturation) &&
           set("physicalSkyHorizonHeight"_id, mHorizonHeight) && set("physicalSkyHorizonBlur"_id, mHorizonBlur) &&
           set("physicalSkyGroundColor"_id, mGroundColor) && set("physicalSkyNightColor"_id, mNightColor) &&
           set("physicalSkySunDirection"_id, mSunDirection) &&
           set("physicalSkySunDiskIntensity"_id, mSunDiskIntensity) &&
           set("physicalSkySunDiskScale"_id, mSunDiskScale) &&
           set("physicalSkySunGlowIntensity"_id, mSunGlowIntensity) && set("physicalSkySunColor"_id, mSunColor) &&
           set("physicalSkyYIsUp"_id, mYIsUp);
}

} // namespace QEL::Graphics
