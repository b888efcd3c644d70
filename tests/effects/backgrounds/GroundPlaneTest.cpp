/*
 * Renders the ground plane fragment on small worlds and checks the plane equation and the world it
 * puts out. The fixture feeds it one red box that reaches from y = 2 to y = 10; the tests then
 * change inputs, render the fragment and read its outputs. An equation (a, b, c, d) holds the
 * points where ax + by + cz + d = 0, so (0, -1, 0, 2) is the level y = 2.
 */
#include <qel/platform/devices/fragments/FragmentGraph.h>
#include <qel/platform/objects/system/ObjModel.h>
#include <support/Meshes.h>
#include <support/ScriptTest.h>

namespace QEL::Testing {
namespace {

using namespace Graphics;

class GroundPlane : public ScriptTest {
protected:
    GroundPlane() { In("world"_id).AsObject(ListWorldOf({NodeOf(BoxMesh({-1, 2, -1}, {1, 10, 1}), Solid(kRed))})); }

    AParameter& In(const UString* name) const { return *mGround->Input(name); }
    bool Update() { return Interpreter().RenderFragment(mGround.Get()); }
    vec4f Equation() const { return mGround->Output("Plane"_id)->AsFloat4(); }

    const AutoPtr<AFragment> mGround = ObjModel::Factory().Create<AFragment>("VE_GroundPlane"_id);
};

TEST_F(GroundPlane, LiesUnderTheWorldAndMirrorsACamera) {
    const auto mirror = ObjModel::Factory().Create<AFragment>("VE_ReflectCamera"_id);
    FragmentGraph::Connect(mGround->Output("Plane"_id), mirror->Input("reflectionPlane"_id));
    const auto graph = Make<FragmentGraph>();
    graph->AddGraph(mirror->Output(0));

    UseCamera(PerspectiveCamera(1, {{0, 5, -30}, {0, 5, 0}}));
    ASSERT_TRUE(Run(graph));
    EXPECT_EQ(Equation(), vec4f(0, -1, 0, 2));
    // The eye at y = 5 is 3 above the plane at y = 2, so its mirror image lies at 2 - 3 = -1.
    EXPECT_NEAR(mirror->Output(0)->AsObject<IRenderCamera>()->Position().y, -1, 1e-4);

    // Unless it is flipped, the plane faces down.
    RenderStates states = Device().CurrentStates();
    states.rasterizer.cullMode = ECull::None;
    Device().CurrentStates(states);
    Draw(*mGround->Output("World"_id)->AsObject<IWorld>());
    EXPECT_THAT(ColorAt({0, 6, -1}), IsColor(kRed));
    EXPECT_GT(ColorAt({3, 2, -15}).y, 0);
    EXPECT_THAT(ColorAt({5, 8, 0}), IsColor(kBlack));
}

TEST_F(GroundPlane, IsRebuiltAtTheOffsetAndStaysDueAfterAFailure) {
    ASSERT_TRUE(Update());
    In("GroundPlaneOffset"_id).AsFloat(7);
    In("FlipGroundPlane"_id).AsBool(true);
    In("GroundPlaneAxis"_id).AsInt(-1);
    EXPECT_FALSE(Update());
    // The second call has to fail as well: if a failed update counted as done, this one would
    // return true with nothing rebuilt.
    EXPECT_FALSE(Update());

    In("GroundPlaneAxis"_id).AsInt(5);
    ASSERT_TRUE(Update());
    EXPECT_EQ(Equation(), vec4f(0, 0, 1, 7));

    // With no input changed, the output stays the same object. `built` holds a reference, so a new
    // world cannot turn up at the old address.
    const AutoPtr<IWorld> built = mGround->Output(0)->AsObject<IWorld>();
    ASSERT_TRUE(Update());
    EXPECT_EQ(mGround->Output(0)->AsObject<IWorld>(), built.Get());
}

TEST_F(GroundPlane, NeedsAWorldAndTakesTheOffsetForAnEmptyOne) {
    In("world"_id).ClearValue();
    EXPECT_FALSE(Update());

    In("world"_id).AsObject(ListWorldOf());
    In("GroundPlaneOffset"_id).AsFloat(3);
    ASSERT_TRUE(Update());
    EXPECT_EQ(Equation(), vec4f(0, -1, 0, 3));
}

TEST_F(GroundPlane, TakesTheOffsetWhereTheWorldReachesBeyondFloats) {
    In("GroundPlaneOffset"_id).AsFloat(3);
    for (const float offset : {INFINITY, -INFINITY, NAN}) {
        const auto far = NodeOf(BoxMesh({-1, 2, -1}, {1, 10, 1}), Solid(kRed));
        far->WorldMatrix(Make<SharedMatrix>(mat4f::Translation({0, offset, 0})).Get());
        // A fresh clone has rendered nothing yet, so the result of an earlier offset cannot pass
        // for this one's.
        const auto ground = mGround->Clone();
        ground->Input("world"_id)->AsObject(ListWorldOf({far}));
        ASSERT_TRUE(Interpreter().RenderFragment(ground.Get()));
        EXPECT_EQ(ground->Output("Plane"_id)->AsFloat4(), vec4f(0, -1, 0, 3)) << offset;
    }
}

} // namespace
} // namespace QEL::Testing
