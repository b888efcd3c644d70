/*
 * Renders small worlds through the scene and post-processing stages and checks what comes out:
 * pixels, depth, device state, stage properties and error reports. A test makes a stage, gives it
 * a world and arguments, runs it through `RenderFrame` or straight through `RunInternal`, and
 * reads the fixture's colour target or one of its own. Arguments stay set between frames, so later
 * steps of a test build on earlier ones and cannot be reordered freely. The shadow tests share a
 * helper that ties light, light camera and map together, and the transparency tests share one
 * blend formula for their expected colours.
 */
#include <qel/agents/lod/ImposterAgent.h>
#include <qel/agents/lod/LODAgent.h>
#include <qel/agents/lod/LODStrategies.h>
#include <qel/nodes/billboard/Billboard.h>
#include <qel/platform/devices/device/targets/TargetCache.h>
#include <qel/platform/devices/effects/EffectCache.h>
#include <qel/platform/devices/effects/stock/BasicMaterialEffectInstance.h>
#include <qel/platform/devices/images/Pixels.h>
#include <qel/platform/devices/lighting/GraphicScheme.h>
#include <qel/platform/devices/lighting/LightInstance.h>
#include <qel/platform/devices/textures/TextureInstance.h>
#include <qel/stages/PostStage.h>
#include <qel/stages/scene/Draw2dStage.h>
#include <qel/stages/scene/ShadowStages.h>
#include <qel/stages/scene/TransparentStage.h>
#include <qel/toolkit/traversal/TraversalStateList.h>
#include <support/CapturedReports.h>
#include <support/Pictures.h>
#include <support/StageTest.h>

namespace QEL::Testing {
namespace {

using namespace Graphics;

class SceneStages : public StageTest {
protected:
    // Leaves the new target bound on the device, so a test that cares which targets are bound has
    // to set them after this call.
    AutoPtr<ATarget> FilledTarget(const vec4f& color) {
        const auto target = Device().Targets().AcquireTarget(64, 64, EFormat::B8G8R8A8);
        Device().SetTarget(target.Get());
        Device().Clear(EClearFlags::Color, color);
        return target;
    }

    /// Fills its target with `expression` of the pixel's position `uv`.
    AutoPtr<EffectInstance> ImageEffect(const std::string& declarations, const std::string& expression) {
        // The declarations go in front, at the top level of the effect text, so that the pixel
        // shader can name their uniforms. `expression` is pasted in as the right-hand side of an
        // assignment to a vec4 and must therefore be a single vec4 expression.
        const std::string text = declarations + R"(
            attribute vec3 position : POSITION;
            attribute vec2 corner : TEXCOORD0;
            varying vec2 uv;
            output vec4 color : COLOR0;
            vertex Place { void main() { gl_Position = qelProject(position); uv = corner; } }
            pixel Fill { void main() { color = )" +
                                 expression + R"(; } }
            technique Main { pass P0 { vertex = Place; pixel = Fill; } })";
        return Device().Effects().AcquireFromText(text)->NewInstance();
    }

    /// Draws `world` lit along (1, 0, 1), shadowed by a map of 100 by 100 about the origin into `map`.
    AutoPtr<Draw3dShadowsStage> ShadowedStage(const AutoPtr<IWorld>& world, const AutoPtr<TextureInstance>& map) {
        // The eye lies 30 steps back from the origin along (1, 0, 1), the same direction that the
        // light gets below. The two have to change together, or the map would be drawn from one
        // direction and the wall lit from another.
        const auto lightView = OrthoCamera(100, 100, {.eye = {-30, 0, -30}});
        const auto shadower = Make<ShadowMapShadower>();
        shadower->ShadowMap(map.Get());
        // View comes first and projection second, from the same camera that the stage gets as
        // "Light View", so a lookup lands where the map's pass has drawn. The product is taken
        // once, here: moving the camera later would leave the shadower with the old transform.
        shadower->ShadowMapTransform(mat4f(*lightView->ViewMatrix()) * mat4f(*lightView->ProjectionMatrix()));
        const auto light = Make<LightInstance>(ELightType::Directional);
        light->EditDescription().mDirection.mValue = {1, 0, 1};
        light->Shadower(shadower.Get());
        const auto lighting = Make<GraphicScheme>();
        lighting->AddInstance(light.Get());

        auto stage = NewStage<Draw3dShadowsStage>();
        Show(*stage, world);
        stage->SetArgument("Lighting"_id, lighting);
        stage->SetArgument("Light View"_id, lightView);
        // This is the same texture instance that the shadower holds. The stage puts its target
        // into it during the frame, and the lit pass finds the map through it without being told
        // of the target.
        stage->SetArgument("Shadow Map Texture"_id, map);
        stage->SetArgument("Shadow Map Effect Instance"_id, NewEffectInstance(&Device(), StockEffectNames::DepthMap()));
        return stage;
    }
};

// Weights by the front's alpha alone and returns an opaque colour; the alpha of `back` is ignored.
// Half-transparent red over opaque blue gives (0.5, 0, 0.5, 1). Calls nest from the farthest layer
// outwards, with the nearest layer as the outermost call.
vec4f Over(const vec4f& front, const vec4f& back) {
    return {front.XYZ() * front.w + back.XYZ() * (1 - front.w), 1};
}

TEST_F(SceneStages, TransparentItemsBlendFromFarToNearInAnyOrder) {
    const vec4f nearColor{1, 0, 0, 0.5f}, farColor{0, 0, 1, 0.5f};
    ListOfNodes nodes{Quad({-9, -9}, {20, 9}, 1, nearColor), Quad({-9, -9}, {20, 9}, 5, farColor),
                      Quad({10, -9}, {30, 9}, 3, kGreen)};
    const auto stage = NewStage<Draw3dStage>();

    // The list is reversed at the end of a round, so the single-threaded round walks near, far,
    // green and the multi-threaded one green, far, near. The new order takes effect because each
    // round shows a newly made world.
    for (const bool multiThreaded : {false, true}) {
        stage->MultiThreaded(multiThreaded);
        Show(*stage, ListWorldOf(nodes));
        EXPECT_TRUE(RenderFrame(stage));

        EXPECT_THAT(Pixel(1, 1), IsColor(kStageBackground));
        // Both orders of the list must give this one colour. Blending near before far would leave
        // more blue than red, as the layer blended last weighs most.
        EXPECT_THAT(ColorAt({0, 0, 0}), IsColor(Over(nearColor, Over(farColor, kStageBackground))));
        // At x = 15 the green quad at depth 3 stands between the two blended ones. It hides the
        // far one at depth 5, and only the near one at depth 1 blends over it.
        EXPECT_THAT(ColorAt({15, 0, 0}), IsColor(Over(nearColor, kGreen)));
        // Only the two blended quads cover the centre, so a depth of 1 there shows that blended
        // draws do not write depth.
        EXPECT_EQ(Depth(32, 32), 1);
        std::ranges::reverse(nodes);
    }

    // Nothing of the last frame's list is left when there is no walk.
    stage->SetArgument("World"_id, nullptr);
    // A stage without a world still counts as drawn: it clears its target and succeeds.
    EXPECT_TRUE(RenderFrame(stage));
    EXPECT_THAT(Pixel(32, 32), IsColor(kStageBackground));
}

TEST_F(SceneStages, TheTwoPassMethodAlsoShowsBackFaces) {
    const vec4f glass{1, 0, 0, 0.5f};
    const auto stage = NewStage<Draw3dStage>();
    Show(*stage, ListWorldOf({NodeOf(BoxMesh({-9, -9, 0}, {9, 9, 5}), Solid(glass))}));

    RenderFrame(stage);
    // By default only the side of the box towards the viewer blends, which leaves half of the
    // background.
    EXPECT_THAT(Pixel(32, 30), IsColor(Over(glass, kStageBackground)));

    stage->Arguments()["Transparency Method"_id]->AsInt(1);
    RenderFrame(stage);
    // The far side blends first and the near side over it, so a quarter of the background is left:
    // 0.5 * 0.5 = 0.25.
    EXPECT_THAT(Pixel(32, 30), IsColor(Over(glass, Over(glass, kStageBackground))));
}

// A both-sided draw is blended once over the two passes: the first, which culls front faces, leaves it to the second.
TEST_F(SceneStages, AFaceTurnedToTheViewerBlendsOnceByEitherMethod) {
    const vec4f glass{1, 0, 0, 0.5f};
    const auto stage = NewStage<Draw3dStage>();
    const auto billboard = Make<Billboard>();
    billboard->Alignment = Billboard::EAlignment::Screen;
    const auto face = Quad({-9, -9}, {9, 9}, 2, glass);
    face->AttachedBillboard(billboard.Get());
    Show(*stage, ListWorldOf({face}));

    for (const int method : {0, 1}) {
        stage->Arguments()["Transparency Method"_id]->AsInt(method);
        RenderFrame(stage);
        // If the first pass drew the face as well, the second method would give three quarters of
        // red here instead of half.
        EXPECT_THAT(Pixel(32, 30), IsColor(Over(glass, kStageBackground))) << "method " << method;
    }
}

TEST_F(SceneStages, AFrameServesTheTreeOneCameraAndLeavesTheDeviceAsItWas) {
    const vec4f glass{1, 0, 0, 0.5f};
    const auto stage = NewStage<Draw3dStage>();
    Show(*stage, ListWorldOf({NodeOf(BoxMesh({-9, -9, 0}, {9, 9, 5}), Solid(glass))}));
    stage->Arguments()["Transparency Method"_id]->AsInt(1);
    const StageList& children = *stage->Property("List of Stages"_id).AsObject<StageList>();
    ASSERT_EQ(children.size(), 2u);
    // Compares the parameter objects and not their values: the children hold the parent's own
    // "Camera" parameter, so setting it on the parent needs no copying.
    for (const IStage* child : children)
        EXPECT_EQ(child->Arguments()["Camera"_id], stage->Arguments()["Camera"_id]);

    // The transparent pass changes all three kinds of state, and binds one target of its own choice.
    const auto other = Device().Targets().AcquireTarget(64, 64, EFormat::B8G8R8A8);
    // The host's set differs from the frame's in its count and in its first slot, and it has no
    // depth target. The stage's own target sits in the second slot, so it must be moved for the
    // frame and put back afterwards.
    Device().SetTargets(std::array{other.Get(), ColorTarget()}, nullptr);
    RenderStates host;
    // Culling is off on the host's side, so the two-pass result below depends on the stage setting
    // its own cull mode. With an inherited one, both passes would blend both sides of the box.
    host.rasterizer.cullMode = ECull::None;
    Device().CurrentStates(host);

    EXPECT_TRUE(RenderFrame(stage));
    EXPECT_THAT(Pixel(32, 30), IsColor(Over(glass, Over(glass, kStageBackground))));
    EXPECT_TRUE(Device().CurrentStates() == host);
    EXPECT_EQ(Device().TargetCount(), 2);
    EXPECT_EQ(Device().Target(0), other);
    EXPECT_EQ(Device().Target(1), ColorTarget());
    EXPECT_EQ(Device().DepthStencilTarget(), nullptr);
    // A frame has to take up the changed flag of every argument; one left set would pass for a new
    // value in the next frame.
    for (const AutoPtr<AParameter>& argument : stage->Arguments())
        EXPECT_FALSE(argument->IsChanged()) << ToUTF8(TextOf(argument->Name()));
    // The opaque stage offers this list as a property and the transparent stage takes it as an
    // argument within the frame, so its flag is checked on the child itself.
    EXPECT_FALSE(children[1]->Argument("Transparency List"_id).IsChanged());
}

TEST_F(SceneStages, ATransparentStageWithNothingToDrawLeavesTheDeviceAlone) {
    const auto stage = NewStage<TransparentStage>();
    Show(*stage, nullptr);
    const auto other = Device().Targets().AcquireTarget(64, 64, EFormat::B8G8R8A8);
    Device().SetTarget(other.Get());

    // A missing list is a failure, while the empty list set next is a success with nothing to do.
    // In both cases the stage returns before it binds a target, which the untouched device target
    // and the missing "Target" property show.
    EXPECT_FALSE(stage->RunInternal(0, nullptr, true)) << "no list";
    stage->SetArgument("Transparency List"_id, Make<TraversalStateList>());
    EXPECT_TRUE(stage->RunInternal(0, nullptr, true));
    EXPECT_EQ(Device().Target(0), other);
    EXPECT_FALSE(stage->Property("Target"_id).HasValue());
}

TEST_F(SceneStages, ABaseStageClearsAndDrawsOnlyWhatItIsAskedTo) {
    const auto stage = NewStage<BaseStage>();
    Show(*stage, ListWorldOf({Quad({-16, -16}, {16, 16}, 0, kRed)}));

    // With false as the last argument the stage still settles on its target and publishes it, but
    // neither the background colour nor the red quad reaches the pixels.
    EXPECT_TRUE(stage->RunInternal(0, nullptr, false));
    EXPECT_EQ(stage->Property("Target"_id).AsObject<ATarget>(), ColorTarget());
    EXPECT_THAT(Pixel(32, 32), IsColor(kBlack));

    // The viewport spans x 32 to 64 and y 0 to 32, so its centre is pixel (48, 16), where the
    // quad's middle now falls. Pixel (34, 30) is inside the viewport but beside the quad, and
    // stays black because clearing is off.
    stage->Arguments()["Viewport"_id]->AsBox2({32, 0, 64, 32});
    stage->SetArgument("Clear Color Buffer"_id, false);
    // Replaces the effect of the nodes for this stage: the quad's own effect is red, yet green is
    // expected.
    stage->SetArgument("Override Effect Instance"_id, Solid(kGreen));
    RenderFrame(stage);
    EXPECT_THAT(Pixel(48, 16), IsColor(kGreen));
    EXPECT_THAT(Pixel(34, 30), IsColor(kBlack));

    // This viewport runs from x = 5 to x = 5 and is empty. The frame still succeeds, draws
    // nothing, and clears the whole 64 by 64 target, not just the viewport. The unknown state name
    // does not fail the frame either.
    stage->Arguments()["Viewport"_id]->AsBox2({5, 0, 5, 32});
    stage->SetArgument("Clear Color Buffer"_id, true);
    stage->Arguments()["StateList"_id]->AsStringList({"NoSuchState"_id});
    EXPECT_TRUE(RenderFrame(stage));
    EXPECT_EQ(CountDifferences(Picture(), FilledImage(64, 64, kStageBackground)), 0);
}

TEST_F(SceneStages, AgentsAndTheirSettingsFollowChangedArguments) {
    const auto stage = NewStage<OpaqueStage>();
    // Looks the agent up on every call, since a changed list of names replaces the agents. The
    // result holds a reference, so a strategy kept in `handedOver` stays alive and a later one
    // cannot turn up at the same address and pass for it.
    const auto agentStrategy = [&] {
        return AutoPtr(
            FindAgent<LODAgent>(*stage->Agents())->Parameters()["LOD Strategy"_id]->AsObject<ILODStrategy>());
    };
    const auto strategy = Make<PixelBasedLODStrategy>();
    strategy->ImposterThreshold(15);
    const auto imposter = NewEffectInstance<BasicMaterialEffectInstance>(&Device(), StockEffectNames::BasicMaterial());
    // Without ambient colour, the green diffuse colour is what marks the imposter, against the red
    // of the box itself.
    imposter->AmbientColor({});
    imposter->DiffuseColor({0, 1, 0});
    stage->SetArgument("LOD Strategy"_id, strategy);
    stage->SetArgument("ImposterEffect"_id, imposter);
    Show(*stage, ListWorldOf({NodeOf(BoxMesh({-9, -9, 0}, {9, 9, 5}), Solid(kRed))}));

    RenderFrame(stage);
    const auto handedOver = agentStrategy();
    RenderFrame(stage);
    // An unchanged argument must not be handed over again: the agent keeps the object it got in
    // the first frame. That object is not the host's strategy but one of the agent's own.
    EXPECT_EQ(agentStrategy(), handedOver);
    EXPECT_NE(handedOver, strategy);

    // The new agents get the settings at once. Names that make no agent are left out with a report, and fail the frame
    // that the others draw.
    stage->Arguments()["List of Agent Strings"_id]->AsStringList({"RealizeBoxAgent"_id, "Unknown"_id,
                                                                  "QEL::Graphics::SelectionState"_id, "LODAgent"_id,
                                                                  "ImposterAgent"_id, "DrawAgent"_id});
    const CapturedReports reports;
    EXPECT_FALSE(RenderFrame(stage));
    EXPECT_THAT(reports.Errors(), ElementsAre(testing::HasSubstr("\"Unknown\""), testing::HasSubstr("SelectionState")));
    // Six names less the two that make no agent.
    EXPECT_EQ(stage->Property("List of Agents"_id).AsObject<ListOfAgents>()->size(), 4u);
    // None of the new agents offers a transparency list, so no list may be left for a transparent
    // stage to draw from.
    EXPECT_FALSE(stage->Property("Transparency List"_id).HasValue());
    EXPECT_THAT(Pixel(32, 30), IsColor(kGreen, 0.1f));
}

TEST_F(SceneStages, AnAgentWithoutAParameterThatAnArgumentGoesIntoFailsTheFrameWithAnError) {
    const auto stage = NewStage<OpaqueStage>();
    Show(*stage, ListWorldOf({NodeOf(BoxMesh({-9, -9, 0}, {9, 9, 5}), Solid(kRed))}));
    // The first frame makes the agents that are looked up below. The references to them stay good
    // because the list of agent names is not touched afterwards.
    ASSERT_TRUE(RenderFrame(stage));

    const auto strategy = Make<PixelBasedLODStrategy>();
    const auto effect = Solid(kGreen);
    const auto mesh = BoxMesh({-1, -1, -1}, {1, 1, 1});
    AAgent& lod = *FindAgent<LODAgent>(*stage->Agents());
    AAgent& imposter = *FindAgent<ImposterAgent>(*stage->Agents());
    // Pairs the stage's name for a setting with the agent that takes it and the agent's own name
    // for it. The error must give the agent's name.
    const std::tuple<const UString*, AnyPointer, AAgent*, const UString*> cases[] = {
        {"LOD Strategy"_id, strategy, &lod, LODAgent::StrategyID()},
        {"ImposterEffect"_id, effect, &imposter, ImposterAgent::EffectID()},
        {"ImposterMesh"_id, mesh, &imposter, ImposterAgent::MeshID()},
    };
    for (const auto& [argument, value, agent, parameter] : cases) {
        // Holds a reference across the removal, so that the very same parameter can go back at the
        // end of the round. Without that, the next case would not start from a complete agent.
        const auto kept = AutoPtr(agent->Parameters()[parameter]);
        ASSERT_TRUE(agent->Parameters().Remove(parameter));
        stage->SetArgument(argument, value);

        const CapturedReports reports;
        EXPECT_FALSE(stage->RunInternal(0, nullptr, true)) << ToUTF8(argument);
        EXPECT_THAT(reports.Errors(), ElementsAre(testing::HasSubstr(ToUTF8(parameter))));
        agent->Parameters().Add(kept);
    }
    EXPECT_TRUE(stage->RunInternal(0, nullptr, true));
}

/// A frame whose agents cannot all be made fails with a report, also through the parent stage; the list that is made
/// whole again mends it. So a frame after the toolkit's shut-down, which finds no agent at all, does not pass for
/// drawn.
TEST_F(SceneStages, AnAgentThatCannotBeMadeFailsTheFramesOfAnOrdinaryStage) {
    const auto stage = NewStage<Draw3dStage>();
    Show(*stage, ListWorldOf({NodeOf(BoxMesh({-9, -9, 0}, {9, 9, 5}), Solid(kRed))}));
    ASSERT_TRUE(RenderFrame(stage));
    AParameter& names = *stage->Arguments()["List of Agent Strings"_id];
    // A copy, because the parameter's own list is overwritten below and the standard one is needed
    // again to mend the stage.
    const std::vector<const UString*> standard = names.AsStringList();

    std::vector<const UString*> lacking = standard;
    // The unknown name goes second rather than last, so the agents after it show that making the
    // list goes on past a failure.
    lacking.insert(lacking.begin() + 1, "NoSuchAgent"_id);
    names.AsStringList(lacking);
    {
        const CapturedReports reports;
        EXPECT_FALSE(RenderFrame(stage));
        EXPECT_FALSE(RenderFrame(stage)) << "until the list changes";
        // Two failed frames give one report: the error is told when the names are turned into
        // agents, while the failure itself lasts until the list is set again.
        EXPECT_THAT(reports.Errors(), ElementsAre(testing::HasSubstr("NoSuchAgent")));
        EXPECT_THAT(Pixel(32, 30), IsColor(kRed)) << "the agents that were made draw";
    }

    names.AsStringList(standard);
    EXPECT_TRUE(RenderFrame(stage));
}

TEST_F(SceneStages, SeveralTargetsAreBoundByCount) {
    const auto stage = NewStage<MultiTargetBaseStage>();
    Show(*stage, nullptr);

    // The count includes the main target, so 2 reaches "Target1" and 3 reaches "Target2" as well.
    // The counts 5 and -1 bind no extra target at all rather than being cut to the nearest valid
    // number.
    for (const auto& [count, cleared] : {std::pair{2, 1}, {3, 2}, {5, 0}, {-1, 0}}) {
        // Each round needs newly filled red targets, or a target cleared in the round before would
        // look as if this one had cleared it.
        const std::array extras{FilledTarget(kRed), FilledTarget(kRed)};
        stage->SetArgument("Target1"_id, extras[0]);
        stage->SetArgument("Target2"_id, extras[1]);
        stage->Arguments()["NumTargets"_id]->AsInt(count);
        RenderFrame(stage);

        for (int index = 0; index < 2; ++index)
            EXPECT_THAT(Pixel(0, 0, extras[index].Get()), IsColor(index < cleared ? kStageBackground : kRed)) << count;
    }
}

TEST_F(SceneStages, FlatContentShowsInWalkOrderFromEitherSide) {
    const auto stage = NewStage<Draw2dStage>();
    // Mirroring in x turns the winding round, so this quad shows its back, but leaves its area as
    // it was, since it reaches from -9 to 9.
    const mat4f turnedAway = mat4f::Scaling({-1, 1, 1});
    Show(*stage, ListWorldOf({Quad({-9, -9}, {9, 9}, 1, kRed),
                              NodeOf(QuadMesh({-9, -9}, {9, 9}, 5), Solid(kBlue), turnedAway)}));

    const RenderStates before = Device().CurrentStates();
    // Green is neither the background nor a colour of the scene, so it would betray a clear as
    // well as a draw in the run that follows.
    Clear(kGreen);
    const std::uint64_t draws = DrawCount();
    EXPECT_TRUE(stage->RunInternal(0, nullptr, false));
    EXPECT_THAT(Pixel(32, 32), IsColor(kGreen));
    EXPECT_EQ(DrawCount(), draws);

    stage->RunInternal(0, nullptr, true);
    // Blue lies deeper than red, at 5 against 1, and shows its back. It wins because it comes
    // later in the walk, so neither depth nor culling decides here.
    EXPECT_THAT(Pixel(32, 32), IsColor(kBlue));
    EXPECT_TRUE(Device().CurrentStates() == before);
}

TEST_F(SceneStages, ShadowsFallWhereTheLightIsBlocked) {
    // The light travels along (1, 0, 1), so a thin caster 8 in front of the wall shadows it 8 further right.
    const auto map = Make<TextureInstance>();
    const auto caster = [&](float y, const vec4f& color) {
        return NodeOf(BoxMesh({-3, y - 4, -8.5f}, {3, y + 4, -8}), Solid(color));
    };
    // Covers y from 16 to 24, apart from the other casters, so the point (8, 20) tells whether the
    // flag alone keeps its shadow away.
    const auto flagged = caster(20, kRed);
    flagged->SetFlags(NodeFlags::CastsNoShadow, true);
    const auto wall =
        NodeOf(QuadMesh({-32, -32}, {32, 32}), NewEffectInstance(&Device(), StockEffectNames::BasicMaterial()));

    const auto stage = ShadowedStage(ListWorldOf({wall, caster(0, kRed), flagged, caster(-20, {1, 0, 0, 0.5f})}), map);

    // Compares green with a spot of the wall that no caster shadows in the same picture. The
    // casters are red and would look like shadow too, so the tested points lie beside them, beyond
    // x = 3.
    const auto isShadowed = [&](float x, float y) { return ColorAt({x, y, 0}).y < ColorAt({-20, 0, 0}).y - 0.2f; };
    RenderFrame(stage);
    DumpPicture(Picture(), "shadow-stage");
    // A point moves right by as much as it moves deeper. The caster's edges at x = -3 and 3 and z
    // = -8 land at 5 and 11, and those at z = -8.5 at 5.5 and 11.5. So 6 and 10 are dark, 4 and 13
    // lit.
    EXPECT_TRUE(isShadowed(6, 0));
    EXPECT_TRUE(isShadowed(10, 0));
    EXPECT_FALSE(isShadowed(4, 0));
    EXPECT_FALSE(isShadowed(13, 0));
    EXPECT_FALSE(isShadowed(8, 20));

    const auto* target = static_cast<const ATarget*>(map->TheTexture());
    EXPECT_EQ(target->Desc(), (TargetDesc{512, 512, EFormat::R32Float}));
    EXPECT_FALSE(target->IsReady());

    // Later frames find both targets in the cache.
    const int targetCount = ATarget::CurObjectCount();
    for (const bool transparentCasters : {true, false}) {
        stage->SetArgument("Transparent Object Shadow"_id, transparentCasters);
        RenderFrame(stage);
        EXPECT_EQ(isShadowed(8, -20), transparentCasters);
        EXPECT_EQ(map->TheTexture(), target);
    }
    EXPECT_EQ(ATarget::CurObjectCount(), targetCount);
    // Once the map lets go of its target, the cache may hand it out again. The same object comes
    // back for the colour format, and the unchanged count shows that the depth target was not
    // newly made either.
    map->TheTexture(nullptr);
    const std::array maps{Device().Targets().AcquireTarget(512, 512, EFormat::R32Float),
                          Device().Targets().AcquireTarget(512, 512, EFormat::D24S8)};
    EXPECT_EQ(maps[0], target);
    EXPECT_TRUE(maps[1]);
    EXPECT_EQ(ATarget::CurObjectCount(), targetCount) << "both are back in the cache";

    // They also keep the agents that draw the map.
    const IStage* mapStage = stage->Property("List of Stages"_id).AsObject<StageList>()->front();
    const auto firstAgent = [&] { return mapStage->Property("List of Agents"_id).AsObject<ListOfAgents>()->front(); };
    // Holds a reference, so an agent made anew in the next frame could not take the old one's
    // address and pass for it.
    const AutoPtr<AAgent> agent = firstAgent();
    RenderFrame(stage);
    EXPECT_EQ(firstAgent(), agent);
}

// A billboard turns to the light in the map's pass as it does to the viewer, so that the map, which culls the faces
// turned to the light, keeps the face that it shows the light: its back.
TEST_F(SceneStages, AFaceTurnedToTheViewerCastsItsShadow) {
    const auto billboard = Make<Billboard>();
    billboard->Alignment = Billboard::EAlignment::Screen;
    const auto face = NodeOf(QuadMesh({-3, -4}, {3, 4}), Solid(kRed), mat4f::Translation({0, 0, -8}));
    face->AttachedBillboard(billboard.Get());
    const auto wall =
        NodeOf(QuadMesh({-32, -32}, {32, 32}), NewEffectInstance(&Device(), StockEffectNames::BasicMaterial()));
    const auto map = Make<TextureInstance>();
    const auto stage = ShadowedStage(ListWorldOf({wall, face}), map);

    const auto isShadowed = [&](float x, float y) { return ColorAt({x, y, 0}).y < ColorAt({-20, 0, 0}).y - 0.2f; };
    RenderFrame(stage);
    EXPECT_THAT(ColorAt({0, 0, 0}), IsColor(kRed));
    EXPECT_TRUE(isShadowed(8, 0));
    // Turned square to the light, the face reaches 3 / sqrt(2), about 2.12, to each side in x and
    // as much in z. On the wall that doubles to 4.24 about x = 8, so the shadow ends near 12.24
    // and 13 is lit.
    EXPECT_FALSE(isShadowed(13, 0));
    EXPECT_FALSE(isShadowed(8, 20));
}

TEST_F(SceneStages, TheShadowMapHoldsTheFarSideOfACasterUnlessToldOtherwise) {
    const auto map = Make<TextureInstance>();
    const auto stage = NewStage<Draw3dShadowsStage>();
    Show(*stage, ListWorldOf({NodeOf(BoxMesh({-9, -9, 10}, {9, 9, 50}), Solid(kRed))}));
    stage->SetArgument("Light View"_id, &Camera());
    stage->SetArgument("Shadow Map Texture"_id, map);
    stage->SetArgument("Shadow Map Effect Instance"_id, NewEffectInstance(&Device(), StockEffectNames::DepthMap()));
    // With a map of 32 by 32, pixel (16, 15) read below lies at the centre, on the caster, and
    // pixel (0, 0) lies beside it.
    stage->Arguments()["Shadow Map Resolution"_id]->AsInt(32);

    for (const bool secondDepth : {true, false}) {
        stage->SetArgument("Shadow Map Second Depth"_id, secondDepth);
        RenderFrame(stage);

        const auto* target = static_cast<const ATarget*>(map->TheTexture());
        // The box runs from z = 10 to z = 50 and the expected depths from 0.2 to 0.6, which is
        // 0.01 for each unit. Second depth stores the far side, the plain method the near one.
        EXPECT_NEAR(Pixel(16, 15, target).x, secondDepth ? 0.6f : 0.2f, 0.02f);
        // Where nothing casts, the map holds the greatest depth, so nothing there counts as
        // blocked.
        EXPECT_EQ(Pixel(0, 0, target).x, 1);
    }
}

TEST_F(SceneStages, PostStagesFeedTargetsToTheirEffect) {
    const auto scene = NewStage<Draw3dStage>();
    Show(*scene, LopsidedWorld());
    RenderFrame(scene);

    const auto result = FilledTarget(kBlack);
    const auto combine = NewStage<MultiPostStage>();
    combine->SetArgument("Texture0"_id, ColorTarget());
    // The effect declares no input for this texture. An argument without a matching uniform must
    // not disturb the others, whose numbers need not follow on from one another.
    combine->SetArgument("Texture1"_id, FilledTarget(kWhite));
    combine->SetArgument("Texture5"_id, FilledTarget({0, 1, 1, 1}));
    combine->SetArgument("Target"_id, result);
    combine->SetArgument("Image Effect Instance"_id,
                         ImageEffect("uniform sampler2D InputTexture0; uniform sampler2D InputTexture5;",
                                     "texture(InputTexture0, uv) * texture(InputTexture5, uv)"));
    EXPECT_TRUE(RenderFrame(combine));
    EXPECT_EQ(combine->Property("Target"_id).AsObject<ATarget>(), result);

    PixelImage expected = Picture();
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            WritePixel(expected, x, y, 0, ReadPixel(expected, x, y) * vec4f(0, 1, 1, 1));
    // The factors are only 0 and 1, so the product needs no rounding and the pictures can be
    // compared exactly.
    EXPECT_EQ(MaxDifference(Picture(result.Get()), expected), 0);

    auto copy = NewStage<PostStage>();
    copy->SetArgument("Texture"_id, ColorTarget());
    copy->SetArgument("Target"_id, result);
    // Without an effect the stage has nothing to draw with and fails. The result keeps the picture
    // of the stage before, on which the aborted round below relies.
    EXPECT_FALSE(RenderFrame(copy));

    const auto effect =
        ImageEffect("uniform sampler2D InputTexture; uniform int MarginSize = 3;", "texture(InputTexture, uv)");
    copy->SetArgument("Image Effect Instance"_id, effect);
    // The margin comes from the default of the effect's own `MarginSize` uniform and holds for
    // both directions.
    EXPECT_EQ(copy->MarginSize({64, 64}), vec2i(3, 3));
    // The aborted run comes first, while the target still holds the combined picture. After a
    // successful copy it would be harder to tell a skipped draw from a repeated one.
    for (const bool aborted : {true, false}) {
        copy->SetIsAborted(aborted);
        EXPECT_EQ(RenderFrame(copy), !aborted);
        EXPECT_EQ(MaxDifference(Picture(result.Get()), aborted ? expected : Picture()), 0);
    }

    copy.Reset();
    // The effect outlives the stage here. If the stage left its input bound, the effect would go
    // on referring to the target.
    EXPECT_EQ(effect->Values().AsTexture(effect->IndexOf("InputTexture"_id)), nullptr);
}

} // namespace
} // namespace QEL::Testing
