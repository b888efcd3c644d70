/*
 * Checks the colours that the sun-and-sky texture computes for single directions, and how its
 * parameters are copied, compared and written to a fragment. The tests set fields of one parameter
 * object and then ask for a colour, which builds a new texture from the fields as they stand. The
 * sun's disk and the horizon blur start at zero, so a test that needs them turns them on first.
 */
#include <qel/effects/sky/SunAndSkyTexture.h>
#include <qel/scripting/ScriptFragment.h>
#include <support/DeviceTest.h>

namespace QEL::Testing {
namespace {

using namespace Graphics;

class SunAndSky : public testing::Test {
protected:
    SunAndSky() {
        mSky->mSunDirection = {1, 0, 1};
        mSky->mSunDiskIntensity = 0;
        mSky->mHorizonBlur = 0;
    }

    vec4f At(const vec3f& direction) const { return Make<SunAndSkyTexture>(*mSky)->Evaluate(direction); }

    const AutoPtr<SunAndSkyParameters> mSky = Make<SunAndSkyParameters>();
};

TEST_F(SunAndSky, MatchesColoursWorkedByHand) {
    EXPECT_THAT(At({0, 0, 1}), IsColor({0.0597f, 0.0982f, 0.2035f, 1}, 2e-4f));
    EXPECT_THAT(At({1, 0, 0.2f}), IsColor({0.4368f, 0.5613f, 0.7746f, 1}, 2e-4f));

    // The same sky with y up: the sun (1, 0, 1) becomes (1, 1, 0), and (5, 1, 0) is (1, 0, 0.2)
    // turned likewise and five times as long, so lengths must not matter. Nor may a haze of -5
    // differ from the starting one.
    mSky->mYIsUp = true;
    mSky->mSunDirection = {1, 1, 0};
    mSky->mHaze = -5;
    EXPECT_THAT(At({5, 1, 0}), IsColor({0.4368f, 0.5613f, 0.7746f, 1}, 2e-4f));

    mSky->mOn = false;
    EXPECT_EQ(At({0, 1, 0}), kBlack);
}

TEST_F(SunAndSky, TheGroundTakesTheSkysBrightnessAndNoNightColour) {
    mSky->mGroundColor = {1, 0.5f, 0, 1};
    mSky->mNightColor = {0, 0, 0.5f, 1};
    // The brightness of the colour overhead, about 0.0982; the ground colour scales it to (0.0982,
    // 0.0491, 0).
    const float luma = 0.3f * 0.0597f + 0.59f * 0.0982f + 0.11f * 0.2035f;
    EXPECT_THAT(At({0, 0, -1}), IsColor({luma, luma / 2, 0, 1}, 2e-4f));
    EXPECT_EQ(At({0, 0, 1}).z, 0.5f);

    mSky->mHorizonBlur = 20;
    EXPECT_NEAR(At({0, 0, -1}).x, (luma + 0.0597f) / 2, 2e-4f);
}

TEST_F(SunAndSky, TheDiskShowsOnlyOnceItIsLargeEnough) {
    const vec3f sun = mSky->mSunDirection;
    const float bare = At(sun).x;
    mSky->mSunDiskIntensity = 1;
    mSky->mSunDiskScale = 1;
    const float glow = At(sun).x - bare;
    mSky->mSunDiskScale = 10;
    // Taking `bare` away leaves the sun's share, and the quotient, about 105.3, is free of its
    // overall strength.
    EXPECT_NEAR((At(sun).x - bare) / glow, 101.8737f / 0.9673f, 0.05f);
}

TEST_F(SunAndSky, ASunThatHasSetStaysOnTheHorizonAtItsBearing) {
    // The disk's share in one direction, as the difference between disk on and disk off. It leaves
    // the intensity at 0.
    const auto sunAt = [&](const vec3f& direction) {
        mSky->mSunDiskIntensity = 1;
        const float lit = At(direction).x;
        mSky->mSunDiskIntensity = 0;
        return lit - At(direction).x;
    };
    // Lifting a sun 60 degrees down puts it twice as high as one just down, and no set sun stands higher.
    mSky->mSunDirection = {1, 0, -0.0001f};
    const float lowest = sunAt({1, 0, 0.0005f});
    const vec3f horizon(1, 0, 0.0015f);
    mSky->mSunDirection = {0.5f, 0, -0.8660254f};
    const float disk = sunAt(horizon);
    ASSERT_GT(disk, 0.1f);
    // The sun's height has to change the reading by more than 1 %, or the tolerance of 0.1 % below
    // would prove nothing.
    ASSERT_GT(std::abs(disk - lowest), disk * 1e-2f);
    // Far below, and straight below (which takes the x axis).
    for (const vec3f sun : {vec3f(0.3f, 0, -1), vec3f(0.01f, 0, -1), vec3f(0, 0, -1)}) {
        mSky->mSunDirection = sun;
        EXPECT_NEAR(sunAt(horizon), disk, disk * 1e-3f) << sun.x << " " << sun.z;
        EXPECT_EQ(sunAt({0, 0, 1}), 0) << sun.x << " " << sun.z;
    }
}

TEST_F(SunAndSky, OnlyACopyTakesTheFourthConversionComponent) {
    mSky->mRGBUnitConversion.w = 9;
    EXPECT_EQ(Make<SunAndSkyParameters>(*mSky)->mRGBUnitConversion.w, 9);

    const auto other = Make<SunAndSkyParameters>();
    EXPECT_FALSE(other->IsEqual(*mSky));
    *other = *mSky;
    EXPECT_TRUE(other->IsEqual(*mSky));
    EXPECT_NE(other->mRGBUnitConversion.w, 9);
}

TEST_F(SunAndSky, ApplyingStopsAtTheFirstMissingInput) {
    const auto fragment = Make<ScriptFragment>();
    fragment->AddInput("physicalSkyOn"_id, EParameterType::Bool);
    const AParameter* multiplier = fragment->AddInput("physicalSkyMultiplier"_id, EParameterType::Float);
    const AParameter* haze = fragment->AddInput("physicalSkyHaze"_id, EParameterType::Float);

    EXPECT_FALSE(mSky->ApplyParameters(fragment.Get()));
    // The values go out in order: the multiplier is written, then comes an input that the fragment
    // lacks, and the haze stays unset.
    EXPECT_EQ(multiplier->AsFloat(), 1);
    EXPECT_FALSE(haze->HasValue());
}

} // namespace
} // namespace QEL::Testing
