/*
 * Tests effects that scripts reach by name through the Call command: draw overrides, the depth
 * sort of a render list and the transparency mode. The first test starts and stops the toolkit
 * itself, to see which prototypes the object factory holds during and after a session. The others
 * run command lines through the script fixture's interpreter, then read pixels, the list, the
 * device context or the logged warnings. Steps within a test build on the state the earlier ones
 * left, so their order matters.
 */
#include <qel/effects/NamedFactoryObjects.h>
#include <qel/effects/callbacks/DrawingCallbacks.h>
#include <qel/effects/callbacks/SortRenderListByZ.h>
#include <qel/platform/devices/effects/EffectCache.h>
#include <qel/platform/devices/lighting/GraphicScheme.h>
#include <qel/platform/devices/meshes/DrawManager.h>
#include <qel/platform/devices/textures/TextureInstance.h>
#include <qel/toolkit/traversal/TraversalStateList.h>
#include <support/Meshes.h>
#include <support/ScriptTest.h>

namespace QEL::Graphics {
namespace {

using namespace Testing;

// The host registers its own prototype first, so the toolkit may add only the other 98 names and
// must not take the host's away on stopping. The second session shows that starting works again
// after a stop, and the final RemoveObject succeeds only if the host's entry outlived both.
TEST(NamedFactoryObjects, LastFromStartToStopAndLeaveAHostsPrototype) {
    const auto hosts = Make<OITCallback>();
    ObjModel::Factory().AddObject("OITCallback"_id, hosts);

    for (int session = 0; session < 2; ++session) {
        // Lives outside the toolkit's scope, because the names are looked up again once the
        // toolkit has stopped.
        std::vector<const UString*> names;
        {
            const StartedToolkit toolkit;
            names.assign(NamedFactoryObjects().begin(), NamedFactoryObjects().end());
            EXPECT_THAT(names,
                        testing::IsSupersetOf({"SetDrawCallback"_id, "ViewportRenderGraph"_id, "VE_CopyRegion"_id}));
            EXPECT_EQ(names.size(), 98u) << "all 99 but the host's";
            for (const UString* name : names)
                EXPECT_TRUE(ObjModel::Factory().Create(name)) << name->Chars();
        }
        for (const UString* name : names)
            EXPECT_FALSE(ObjModel::Factory().Contains(name)) << name->Chars();
    }
    EXPECT_TRUE(ObjModel::Factory().RemoveObject("OITCallback"_id));
}

using Callbacks = ScriptTest;

TEST_F(Callbacks, ColourDrawsShowTheItemsIdsAndGiveTheMethodBack) {
    const auto effect = Device().Effects().AcquireFromText(R"(
        uniform vec4 gObjectID;
        attribute vec3 position : POSITION;
        output vec4 color : COLOR0;
        vertex Place { void main() { gl_Position = qelProject(position); } }
        pixel Fill { void main() { color = gObjectID; } }
        technique Main { pass P0 { vertex = Place; pixel = Fill; } })");
    const auto node = NodeOf(QuadMesh({-8, -8}, {8, 8}), effect->NewInstance());
    const auto colorAfter = [&](const std::string& mode) {
        RunLines({"Call|SetDrawCallback|" + mode});
        Draw(*ListWorldOf({node}));
        return ColorAt({});
    };
    // Installs a known method before the first call, so that mode 0 at the end can be seen to give
    // back this one and not just drop the override.
    Context().OverrideDrawMethod(DrawManager::StdDraw);

    node->RenderItem()->StyleID(5);
    // The ID's lowest byte is red and its highest is alpha: 0xFF0033CC gives 0xCC / 255 = 0.8,
    // 0x33 / 255 = 0.2, then 0 and 1.
    for (const auto& [id, color] : {std::pair(0xFF0033CCu, vec4f(0.8f, 0.2f, 0, 1)), {0xFF000000u, kBlack}}) {
        node->RenderItem()->ObjectID(static_cast<int>(id));
        EXPECT_THAT(colorAfter("1"), IsColor(color)) << std::hex << id;
    }
    EXPECT_THAT(colorAfter("2"), IsColor({0.51f, 0, 0, 0}));

    // With no render item in the context both draws must do nothing, so the target keeps the
    // colour it was cleared to.
    const auto withoutItem = Make<ADrawContext>(&Device());
    Clear();
    SetDrawCallback::SetObjColorDraw(*withoutItem);
    SetDrawCallback::SetStyleColorDraw(*withoutItem);
    EXPECT_THAT(ColorAt({}), IsColor(kBlack));

    RunLines({"Call|SetDrawCallback|many"});
    EXPECT_THAT(Warnings(), testing::ElementsAre("bad int"));
    RunLines({"Call|SetDrawCallback|0"});
    EXPECT_EQ(Context().OverrideDrawMethod(), &DrawManager::StdDraw);
}

TEST_F(Callbacks, SortingPutsTheFarthestAlongTheViewFirst) {
    const auto list = Make<TraversalStateList>();
    for (const double z : {5, 20, 10}) {
        TraversalStatePtr state = TraversalState::NewTraversalState();
        // The box reaches one unit either way from z, so its centre is z itself and depths() can
        // tell the items apart by it.
        state->mWorldBox = SBox3({-1, -1, z - 1}, {1, 1, z + 1});
        list->Add(std::move(state));
    }
    Interpreter().Globals().Declare("::list"_id, EParameterType::CountedObject)->AsObject(list);
    AParameter& camera = *Interpreter().Globals().Declare("::camera"_id, EParameterType::Camera);
    const auto depths = [&] {
        std::vector<double> centres;
        for (int index = 0; index < list->Count(); ++index)
            centres.push_back((*list)[index].mWorldBox.Center().z);
        return centres;
    };

    // Looking towards +z from -30, the centres 5, 20 and 10 lie 35, 50 and 40 away, hence the
    // order 20, 10, 5.
    camera.AsObject(PerspectiveCamera(1, {.eye = {0, 0, -30}, .target = {0, 0, 0}}));
    RunLines({"Call|VE_SortRenderListByZ|::list|::camera"});
    EXPECT_THAT(depths(), testing::ElementsAre(20, 10, 5));

    // The camera turns round before the two faulty calls, so a sort that ran in spite of them
    // would show as 5, 10, 20. That is the order the valid call gives afterwards, as the distances
    // from z = 30 are 25, 20 and 10.
    camera.AsObject(PerspectiveCamera(1, {.eye = {0, 0, 30}, .target = {0, 0, 0}}));
    RunLines({"Call|VE_SortRenderListByZ|::camera|::camera", "Call|VE_SortRenderListByZ|::list|::missing"});
    EXPECT_THAT(depths(), testing::ElementsAre(20, 10, 5)) << "no list, or no camera";
    RunLines({"Call|VE_SortRenderListByZ|::list|::camera"});
    EXPECT_THAT(depths(), testing::ElementsAre(5, 10, 20));
}

TEST_F(Callbacks, TheTransparencyModeFollowsTheArguments) {
    const struct {
        const char* arguments;
        EOITMode mode;
        bool peels;
    } steps[] = {{"2", EOITMode::SecondPass, false},         {"3", EOITMode::SecondPass, false},
                 {"3|@output", EOITMode::SecondPass, false}, {"x", EOITMode::SecondPass, false},
                 {"3|@final", EOITMode::DepthPeeling, true}, {"7", EOITMode::Off, false}};

    // The steps share one context: the rejected arguments of steps two to four keep the SecondPass
    // set by the first and log one warning apiece. The depth target in @final then turns peeling
    // on, and 7 switches the mode off and drops the texture.
    for (const auto& [arguments, mode, peels] : steps) {
        RunLines({std::string("Call|OITCallback|") + arguments});
        EXPECT_EQ(Context().ActiveGraphicScheme()->OITMode(), mode) << arguments;
        EXPECT_EQ(Context().DepthPeelingTexture() != nullptr, peels) << arguments;
    }
    EXPECT_THAT(Warnings(),
                testing::ElementsAre("OIT: Missing Depth Target Parameter for depth peeling.",
                                     "OIT: Empty Depth Target", "OIT: Bad OIT mode parameter of OITCallback"));
}

} // namespace
} // namespace QEL::Graphics
