/*
 * Checks which lights stay on when the culling fragment works on a graphic scheme, by the view, by
 * occlusion queries and by padding the number of lit ones to a multiple. Most tests place lights
 * in a scheme, set the fragment's inputs, render frames of a small world and read the lights back
 * as a string of 1s and 0s in the scheme's order. Both the lights and the fragment carry state
 * from frame to frame, so the order of the frames matters. Separate tests take the cache of
 * decisions and the light volumes on their own.
 */
#include <qel/agents/drawing/SwapAgent.h>
#include <qel/agents/lod/LODAgent.h>
#include <qel/effects/lights/LightAgents.h>
#include <qel/effects/lights/LightCullingFragment.h>
#include <qel/platform/devices/lighting/GraphicScheme.h>
#include <qel/platform/devices/lighting/PhotometricLight.h>
#include <qel/platform/objects/support/ScopeGuard.h>
#include <qel/platform/objects/system/ObjModel.h>
#include <qel/toolkit/worlds/ARenderList.h>
#include <support/CapturedReports.h>
#include <support/Meshes.h>
#include <support/ScriptTest.h>

#include <limits>

namespace QEL::Graphics {
namespace {

using namespace Testing;

/// An agent of class `A` that lacks one of its parameters, as one made from a host's prototype may.
template <class A>
class WithoutParameter final : public A {
public:
    // A clone is built through this constructor again, so it lacks the parameter just as its
    // prototype does.
    explicit WithoutParameter(const UString* name) : mName(name) { this->Parameters().Remove(name); }
    AutoPtr<ARefCounted> CloneObject() const override { return Make<WithoutParameter>(mName); }

private:
    const UString* mName;
};

// With range 2 a light at (60, 0, 10) ends at x = 58, well outside a view that stops at 32.
AutoPtr<LightInstance> LightAt(const vec3f& position, ELightType type = ELightType::Point) {
    const auto light = Make<LightInstance>(type);
    light->EditDescription().mPosition.mValue = position;
    light->EditDescription().mRange.mValue = 2;
    return light;
}

TEST(LightCullingCache, QueuesLightsToSwitchOffAndPutsBackThoseBeyondTheCount) {
    const std::vector lights{LightAt({}), LightAt({}), LightAt({})};
    const auto states = [&] {
        std::string on;
        for (const auto& light : lights)
            on += light->LightEnabled() ? '1' : '0';
        return on;
    };

    // The capacity does not limit adding: created with 2, the cache still takes four queued
    // decisions, two of them for the same light.
    LightCullingCache cache(2);
    lights[2]->LightEnabled(false);
    cache.Add({lights[2], true});
    for (const auto& light : lights)
        cache.Add({light, false});
    cache.Add({lights[0], false});
    EXPECT_EQ(states(), "111") << "only an enabling decision acts at once";
    EXPECT_EQ(cache.Count(), 4);

    cache.SetCapacity(3);
    EXPECT_EQ(cache.Count(), 3) << "the newest goes";
    // Switches off the first 2 queued lights and switches on the rest, here light 2. The totals
    // count decisions as they were added, the dropped one included: 4 to disable and 1 to enable.
    cache.Flush(2);
    EXPECT_EQ(states(), "001");
    EXPECT_EQ(cache.Count(), 0);
    EXPECT_EQ(cache.EnabledLightCount(), 1);
    EXPECT_EQ(cache.DisabledLightCount(), 4);

    // The same light is queued twice: the first entry is within the count and turns it off, the
    // second is beyond it and turns it on. Light 1 is still off from the flush before.
    cache.Add({lights[0], false});
    cache.Add({lights[0], false});
    cache.Flush(1);
    EXPECT_EQ(states(), "101") << "off, and on again";
    cache.Add({lights[1], false});
    cache.Flush(0);
    EXPECT_EQ(states(), "111");

    cache.Clear();
    EXPECT_EQ(cache.EnabledLightCount() + cache.DisabledLightCount(), 0);
}

/// The view shows x and y from -32 to 32. The scene is a wall over its left half at z = 10, and a sliver that widens
/// the scene's box beyond the view.
class LightCulling : public ScriptTest {
public:
    LightCulling() { In("cullingGraphicScheme").AsObject(scheme); }

    // Reaches whichever fragment the fixture holds at the time, so inputs have to be set again
    // after a test replaces it.
    AParameter& In(const char* name) const { return *culling->Input(InternA(name)); }
    void AddLights(int count, const vec3f& position) {
        for (int light = 0; light < count; ++light)
            scheme->AddInstance(LightAt(position).Get());
    }

    /// A 1 for each light that is on after a frame.
    std::string Frame() {
        EXPECT_TRUE(Run(culling, world));
        // The output is the very scheme that went in: the fragment switches its lights in place.
        EXPECT_EQ(culling->Output(0)->AsObject<GraphicScheme>(), scheme.Get());

        std::string lights;
        for (const LightInstance* light : scheme->Lights())
            lights += light->LightEnabled() ? '1' : '0';
        return lights;
    }

    AutoPtr<LightCullingFragment> culling = Make<LightCullingFragment>();
    const AutoPtr<GraphicScheme> scheme = Make<GraphicScheme>();
    const AutoPtr<IWorld> world = ListWorldOf({NodeOf(QuadMesh({-32, -32}, {0, 32}, 10), Solid(kRed)),
                                               NodeOf(BoxMesh({100, -30, -20}, {101, 30, 40}), Solid(kRed))});
};

TEST_F(LightCulling, LightsOutsideTheViewGoOffDownToAMultiple) {
    AddLights(10, {0, 0, 10});
    AddLights(6, {60, 0, 10});
    EXPECT_EQ(Frame(), "1111111111111111") << "no more than the threshold";

    AddLights(3, {0, 0, 60});
    // Nineteen lights exceed the threshold. Ten are in view, and six of the nine others are lit to
    // reach 16; the first three of them in the scheme's order stay off.
    EXPECT_EQ(Frame(), "1111111111000111111");

    In("enabledLightModulo").AsInt(0);
    EXPECT_EQ(Frame(), "1111111111000000000");

    // Padding ten lights to 32 would take 22 more, and nine are left over, so none is lit.
    In("enabledLightModulo").AsInt(32);
    EXPECT_EQ(Frame(), "1111111111000000000") << "too few to pad with";

    In("enabledLightModulo").AsInt(1);
    // Moves the light from x = 60 to 0, into the view. Its volume is kept from earlier frames, so
    // the next frame still judges the old place. Setting lightVolumeInvalid has the volumes made
    // anew, and the fragment then resets that input.
    scheme->Lights()[10]->LightWorldTransform(mat4f::Translation({-60, 0, 0}));
    EXPECT_EQ(Frame(), "1111111111000000000") << "the volumes are kept";
    In("lightVolumeInvalid").AsBool(true);
    EXPECT_EQ(Frame(), "1111111111100000000");
    EXPECT_FALSE(In("lightVolumeInvalid").AsBool());
}

TEST_F(LightCulling, QueriesFindTheLightsThatReachNoVisibleSurface) {
    AddLights(1, {-16, 0, 7});
    AddLights(1, {-16, 0, 20});
    AddLights(1, {16, 0, 10});
    AddLights(1, {16, 0, -10});
    // Thresholds of zero let even four lights be culled, and a multiple of 1 needs no padding.
    In("lightCullingThreshold").AsInt(0);
    In("lightOcclusionCullingThreshold").AsInt(0);
    In("enabledLightModulo").AsInt(1);
    EXPECT_EQ(Frame(), "1111");

    In("lightOcclusionCullingEnable").AsBool(true);
    // The queries must leave the host's setup alone: the states and the depth target are the same
    // after the frame, and pixel (8, 32), where the wall would show red, keeps its black and its
    // depth of 1.
    const RenderStates states = Device().CurrentStates();
    EXPECT_EQ(Frame(), "1001") << "at the wall, behind it, over the background, cut by the near plane";
    EXPECT_EQ(Device().CurrentStates(), states);
    EXPECT_EQ(Device().DepthStencilTarget(), DepthTarget());
    EXPECT_THAT(Pixel(8, 32), IsColor(kBlack));
    EXPECT_EQ(Depth(8, 32), 1);

    // From z = 30 the back of the wall is seen, hence no face culling. Light 0 is now hidden, but
    // as it was visible before, it stays on for three frames until its next test; light 1, which
    // was off, comes on in the first.
    UseCamera(OrthoCamera(64, 64, {.eye = {0, 0, 30}}));
    RenderStates twoSided = states;
    twoSided.rasterizer.cullMode = ECull::None;
    Device().CurrentStates(twoSided);
    for (const char* expected : {"1100", "1100", "1100", "0100"})
        EXPECT_EQ(Frame(), expected) << "from behind; a light that was visible is tested again in the fourth frame";

    In("final").ClearValue();
    ASSERT_TRUE(Interpreter().RenderFrame(culling.Get()));
    EXPECT_TRUE(scheme->Lights()[2]->LightEnabled()) << "without a target only the frustum counts";
}

// The pass hands settings to agents of the class factory, whose prototypes a host may replace.
TEST_F(LightCulling, AnOcclusionPassWhoseAgentLacksAParameterReportsItAndDecidesNothing) {
    AddLights(1, {-16, 0, 7});
    AddLights(1, {-16, 0, 20});
    AddLights(1, {16, 0, 10});
    AddLights(1, {16, 0, -10});
    // A fragment makes its pass at its first frame with occlusion culling.
    const auto occlusionFrame = [&] {
        // The pass stays with its fragment, so each case needs a new one to meet the replaced
        // prototype, with its inputs set again.
        culling = Make<LightCullingFragment>();
        In("cullingGraphicScheme").AsObject(scheme);
        In("lightCullingThreshold").AsInt(0);
        In("lightOcclusionCullingThreshold").AsInt(0);
        In("enabledLightModulo").AsInt(1);
        In("lightOcclusionCullingEnable").AsBool(true);
        return Frame();
    };

    const struct {
        const UString* agent;
        AutoPtr<IClone> prototype;
        const UString* parameter;
    } cases[] = {
        {"SwapAgent"_id, Make<WithoutParameter<SwapAgent>>(SwapAgent::UseStyleGraphID()), SwapAgent::UseStyleGraphID()},
        {"LODAgent"_id, Make<WithoutParameter<LODAgent>>(LODAgent::StrategyID()), LODAgent::StrategyID()},
        {"LightOcclusionAgent"_id, Make<WithoutParameter<LightOcclusionAgent>>(LightOcclusionAgent::ItemEffectID()),
         LightOcclusionAgent::ItemEffectID()},
        {"LightOcclusionAgent"_id, Make<WithoutParameter<LightOcclusionAgent>>(LightOcclusionAgent::CacheID()),
         LightOcclusionAgent::CacheID()},
    };
    for (const auto& [agent, prototype, parameter] : cases) {
        SCOPED_TRACE(ToUTF8(parameter));
        const AutoPtr<IClone> kept = ObjModel::Factory().Find(agent);
        ObjModel::Factory().ReplaceObject(agent, prototype);
        // Puts the factory's prototype back however the case ends; otherwise later cases and tests
        // would get the agent that lacks a parameter.
        const ScopeGuard restore([&] { ObjModel::Factory().ReplaceObject(agent, kept); });

        const CapturedReports reports;
        EXPECT_EQ(occlusionFrame(), "1111") << "only the frustum counts";
        EXPECT_EQ(Frame(), "1111");
        EXPECT_THAT(reports.Errors(), testing::ElementsAre(testing::HasSubstr(ToUTF8(parameter))))
            << "once, as the pass is made";
    }
    EXPECT_EQ(occlusionFrame(), "1001");
}

TEST_F(LightCulling, AnAgentWithoutACacheDecidesNothing) {
    AddLights(1, {16, 0, 10});
    // The agents come straight from the factory and are given no cache. The light over the
    // background, which the queries of a full pass switch off, stays on.
    Walk(CreateAgents({"RealizeBoxAgent"_id, "LightFrustumAgent"_id, "LightOcclusionAgent"_id, "DrawAgent"_id}),
         *culling->ConstructLightWorld(Context(), *scheme));
    EXPECT_TRUE(scheme->Lights()[0]->LightEnabled());
}

TEST_F(LightCulling, VolumesEncloseWhatALightReaches) {
    // The spot at (1, 0, 0) shines along -z. A cosine of sqrt(0.5) is 45 degrees, so the cone's
    // base has radius 2 * tan(45) = 2, hence x from -1 to 3 and z from -2 to 0. At a cosine of 0
    // or less the angle is 90 degrees or more, and the expected box is that of the whole sphere.
    const auto boxOfSpot = [&](float cosine, float directionLength = 1) {
        const auto spot = LightAt({1, 0, 0}, ELightType::Spot);
        spot->EditDescription().mSpotlightCosCone.mValue = {1, cosine};
        spot->EditDescription().mDirection.mValue *= directionLength;
        return culling->CreateLightVolume(Context(), *spot)->ModelBox();
    };
    EXPECT_TRUE(Near(boxOfSpot(std::sqrt(0.5f)), {{-1, -2, -2}, {3, 2, 0}}, 0.06));
    EXPECT_TRUE(Near(boxOfSpot(0), {{-1, -2, -2}, {3, 2, 2}}, 0.06));
    EXPECT_TRUE(Near(boxOfSpot(-0.9f), {{-1, -2, -2}, {3, 2, 2}}, 0.06));
    // A spot shines as far along a direction of any length.
    EXPECT_TRUE(Near(boxOfSpot(std::sqrt(0.5f), 0.25f), {{-1, -2, -2}, {3, 2, 0}}, 0.06));
    EXPECT_TRUE(Near(boxOfSpot(std::sqrt(0.5f), 4), {{-1, -2, -2}, {3, 2, 0}}, 0.06));
    EXPECT_FALSE(culling->CreateLightVolume(Context(), *LightAt({}, ELightType::Directional)));
}

// The culling passes test only a volume's box: a box that falls short of the light's reach switches off a light that
// lights the rim of what is seen.
TEST_F(LightCulling, AVolumeBoxHoldsAllThatTheLightReaches) {
    constexpr double kRange = 2;
    const vec3d position(1, -3, 0.5);
    struct Case {
        ELightType type;
        vec3d direction;
        double cosine;
    };
    for (const auto& [type, direction, cosine] : {
             Case{ELightType::Point, {}, 0},
             Case{ELightType::Spot, {1, 0, 0}, 0.8},
             Case{ELightType::Spot, {0.3, -1, 0.6}, 0.5},
             Case{ELightType::Spot, {-2, 1, 1}, 0.95},
         }) {
        const auto light = LightAt(vec3f(position), type);
        light->EditDescription().mRange.mValue = kRange;
        light->EditDescription().mDirection.mValue = vec3f(direction);
        light->EditDescription().mSpotlightCosCone.mValue = {1, float(cosine)};

        // The box of the sphere, or of the cone from the light to a disk at the range.
        vec3d low = position - vec3d(kRange, kRange, kRange), high = position + vec3d(kRange, kRange, kRange);
        if (type == ELightType::Spot) {
            const vec3d axis = direction / Length(direction);
            // The range times the tangent of the angle: a cosine of 0.8 gives 2 * 0.6 / 0.8 = 1.5.
            const double radius = kRange * std::sqrt(1 - cosine * cosine) / cosine;
            const vec3d base = position + axis * kRange;
            for (int i = 0; i < 3; ++i) {
                // How far a tilted disk extends along one axis. For the direction (1, 0, 0) it
                // adds nothing in x and the full 1.5 in y, so y goes from -4.5 to -1.5.
                const double reach = radius * std::sqrt(1 - axis[i] * axis[i]);
                low[i] = std::min(position[i], base[i] - reach);
                high[i] = std::max(position[i], base[i] + reach);
            }
        }
        const SBox3 box = culling->CreateLightVolume(Context(), *light)->ModelBox();
        SCOPED_TRACE(testing::Message() << "type " << int(type) << ", direction " << direction.x << " " << direction.y);
        for (int i = 0; i < 3; ++i) {
            // The box may fall short by a rounding error only, since a larger gap would cut off
            // lit space.
            EXPECT_LE(box.mMin[i], low[i] + 1e-5) << "axis " << i;
            EXPECT_GE(box.mMax[i], high[i] - 1e-5) << "axis " << i;
            EXPECT_LT(high[i] - low[i], box.mMax[i] - box.mMin[i] + 0.05 * kRange) << "and not much more";
        }
    }
}

// Lights that the fragment switched off would otherwise stay dark wherever they are moved, until it culls again.
TEST_F(LightCulling, TheLightsItSwitchedOffComeBackOnWhenItStopsCulling) {
    AutoPtr<IWorld> shown;
    const std::function<void(GraphicScheme&)> stops[] = {
        [&](GraphicScheme&) { In("lightCullingEnable").AsBool(false); },
        [&](GraphicScheme& lights) { lights.LightCullingEnabled(false); },
        [&](GraphicScheme& lights) {
            // Leaves 16 lights, which the threshold lets pass without culling.
            for (int light = 0; light < 3; ++light)
                lights.RemoveInstance(lights.Lights()[0]);
        },
        [&](GraphicScheme&) { In("lightCullingThreshold").AsInt(20); },
        [&](GraphicScheme&) {
            In("world").ClearValue();
            shown = nullptr;
        },
    };
    for (const auto& stop : stops) {
        shown = world;
        // Each case starts from a new fragment and a new scheme, so that nothing switched off in
        // one case carries over to the next.
        culling = Make<LightCullingFragment>();
        const auto lights = Make<GraphicScheme>();
        In("cullingGraphicScheme").AsObject(lights);
        In("enabledLightModulo").AsInt(1);
        for (int light = 0; light < 19; ++light)
            lights->AddInstance(LightAt({0, 0, light < 10 ? 10.0f : 60.0f}).Get());
        // This light is switched off by the host and also lies outside the view. The fragment may
        // relight only what it switched off itself, so it must still be dark after the stop.
        lights->Lights().back()->LightEnabled(false);
        const auto frame = [&] {
            EXPECT_TRUE(Run(culling, shown));
            std::string on;
            for (const LightInstance* light : lights->Lights())
                on += light->LightEnabled() ? '1' : '0';
            return on;
        };
        ASSERT_EQ(frame(), "1111111111000000000");

        stop(*lights);
        EXPECT_EQ(frame(), std::string(lights->Lights().size() - 1, '1') + "0") << "but the one that was off already";
    }
}

// A host may switch every light on before each frame; and a graph may be dropped while some lights are off.
TEST_F(LightCulling, ItHoldsEachLightItSwitchedOffOnceAndSwitchesThemOnAsItGoes) {
    AddLights(10, {0, 0, 10});
    AddLights(9, {0, 0, 60});
    In("enabledLightModulo").AsInt(1);
    const LightInstance& culled = *scheme->Lights()[10];
    ASSERT_EQ(Frame(), "1111111111000000000");
    // Noted after the first culling frame, when the fragment already has its references; the
    // frames that follow must add none.
    const int held = culled.RefCount();
    for (int frame = 0; frame < 8; ++frame) {
        for (LightInstance* light : scheme->Lights())
            light->LightEnabled(true);
        ASSERT_EQ(Frame(), "1111111111000000000");
    }
    EXPECT_EQ(culled.RefCount(), held) << "one reference for each light, however many frames";

    // Destroying the fragment must switch its lights on again. The scheme still holds them, so the
    // reference to the culled light stays valid.
    culling = nullptr;
    EXPECT_EQ(culled.RefCount(), held - 2) << "the light world's node and the record let go";
    std::string lights;
    for (const LightInstance* light : scheme->Lights())
        lights += light->LightEnabled() ? '1' : '0';
    EXPECT_EQ(lights, std::string(19, '1'));
}

TEST_F(LightCulling, ALightWithAnAmbientColourStaysOnOutsideTheView) {
    AddLights(20, {0, 0, 10});
    AddLights(2, {0, 0, 60});
    // Light 21 stands where light 20 does, so its ambient colour alone makes the difference.
    scheme->Lights()[21]->EditDescription().mAmbientColor = {0.1f, 0.1f, 0.1f};
    In("enabledLightModulo").AsInt(1);
    EXPECT_EQ(Frame(), "1111111111111111111101");
}

TEST_F(LightCulling, ALightOfInfiniteRangeStaysOnOutsideTheView) {
    AddLights(20, {0, 0, 10});
    AddLights(2, {0, 0, 60});
    scheme->AddInstance(LightAt({0, 0, 60}, ELightType::Spot).Get());
    for (const int light : {21, 22})
        scheme->Lights()[light]->EditDescription().mRange.mValue = std::numeric_limits<float>::infinity();
    In("enabledLightModulo").AsInt(1);
    EXPECT_EQ(Frame(), "11111111111111111111011");
}

// The volume of a finite range may be too large for floats: a wide cone's base, or a sphere about a light far out.
TEST_F(LightCulling, ALightWhoseVolumeFloatsCannotHoldStaysOnWhereItReaches) {
    AddLights(20, {0, 0, 10});
    AddLights(2, {0, 0, 60});
    const auto spot = LightAt({0, 0, 60}, ELightType::Spot);
    // At a cosine of 0.3 the base's radius is about 3.2 times the range, which overflows when the
    // range is the largest float, about 3.4e38. For the other light, the position 3e38 plus the
    // range overflows. Both have to stay on.
    spot->EditDescription().mSpotlightCosCone.mValue = {1, 0.3f};
    for (const auto& light : {spot, LightAt({0, 0, 3e38f})}) {
        light->EditDescription().mRange.mValue = std::numeric_limits<float>::max();
        scheme->AddInstance(light.Get());
    }
    In("enabledLightModulo").AsInt(1);
    EXPECT_EQ(Frame(), "111111111111111111110011");
}

TEST_F(LightCulling, ALightThatGainsAnAmbientColourAfterItWasCulledComesBackOn) {
    AddLights(20, {0, 0, 10});
    AddLights(2, {0, 0, 60});
    In("enabledLightModulo").AsInt(1);
    EXPECT_EQ(Frame(), "1111111111111111111100");

    scheme->Lights()[21]->EditDescription().mAmbientColor = {0.1f, 0.1f, 0.1f};
    In("lightVolumeInvalid").AsBool(true);
    EXPECT_EQ(Frame(), "1111111111111111111101");
}

TEST_F(LightCulling, APhotometricLightIsCulledThroughItsFallBack) {
    const auto fallBack = LightAt({60, 0, 10});
    // The scheme is given the photometric instance, but the state is read from the light it falls
    // back on, which lies outside the view at x = 60.
    const auto instance = Make<PhotometricLightInstance>(*Make<PhotometricLight>(*fallBack));
    scheme->AddInstance(instance.Get());
    In("lightCullingThreshold").AsInt(0);

    EXPECT_TRUE(Run(culling)) << "without a world";
    EXPECT_TRUE(fallBack->LightEnabled());
    Frame();
    EXPECT_FALSE(fallBack->LightEnabled());

    scheme->RemoveInstance(instance.Get());
    EXPECT_TRUE(scheme->Lights().empty());
}

} // namespace
} // namespace QEL::Graphics
