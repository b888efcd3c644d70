#include <qel/nodes/billboard/Billboard.h>

#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/effects/EffectCache.h>
#include <qel/platform/devices/images/Pixels.h>
#include <qel/platform/objects/math/GridLocaleStrategy.h>
#include <qel/toolkit/worlds/SingleNodeWorld.h>
#include <support/Cameras.h>
#include <support/DeviceTest.h>
#include <support/Geometry.h>
#include <support/Meshes.h>
#include <support/RunOnThreads.h>
#include <support/Scenes.h>

namespace QEL::Graphics {
namespace {

using namespace Testing;
using Alignment = Billboard::EAlignment;

class Billboards : public DeviceTest {
protected:
    Billboards() { PerspectiveCamera()->Activate(*mContext); }

    /// The unit square about its centre, in white.
    AutoPtr<GeometryNode> Square(const mat4f& placement) {
        const auto node = NodeOf(QuadMesh({-0.5f, -0.5f}, {0.5f, 0.5f}),
                                 NewEffectInstance(&Device(), StockEffectNames::Solid()), placement);
        node->AttachedBillboard(mBillboard.Get());
        return node;
    }

    mat4f MatrixOf(const AutoPtr<GeometryNode>& node) { return *StateAt(*mContext, {node})->mpWorldMatrix; }

    /// The box, in pixels, of all that drawing the node lights up.
    SBox3 Covered(const AutoPtr<GeometryNode>& node) {
        Clear();
        const auto state = StateAt(*mContext, {node});
        state->mRenderItems = {node->RenderItem()};
        state->Draw(*mContext);

        const PixelImage picture = Picture();
        SBox3 covered;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                if (ReadPixel(picture, x, y).x > 0.5f) covered.IncludeBox({vec3d(x, y, 0), vec3d(x + 1, y + 1, 0)});
        return covered;
    }

    AutoPtr<ADrawContext> mContext = Make<ADrawContext>(&Device());
    AutoPtr<Billboard> mBillboard = Make<Billboard>();
};

TEST_F(Billboards, AFixedSizeCoversTheSamePixelsFromAnywhere) {
    mBillboard->Alignment = Alignment::Screen;
    mBillboard->FixedScaleFactors = {10, 10};
    const auto node = Square(mat4f::Scaling(3) * mat4f::Rotation(1, 1.0f));

    for (const vec3f eye : {vec3f(0, 0, -5), vec3f(0, 0, -60), vec3f(20, 0, 0), vec3f(-7, 9, 11)}) {
        for (const auto& camera : {PerspectiveCamera(1, {eye}), OrthoCamera(7, 3, {eye})}) {
            camera->Activate(*mContext);
            EXPECT_EQ(Covered(node), SBox3({27, 27, 0}, {37, 37, 0}));
        }
    }
}

TEST_F(Billboards, AFixedSizeStandsUprightInAViewThatLooksAlongMinusZ) {
    mBillboard->Alignment = Alignment::Screen;
    mBillboard->FixedScaleFactors = {10, 10};
    mBillboard->AnchorPosition = {-0.5f, -0.5f, 0};
    const auto node = Square(mat4f::Translation({0.5f, 0.5f, 0}));

    // The same picture, through a right-handed view space.
    const mat4d flip = mat4d::Scaling({1, 1, -1});
    const mat4d view(mContext->ViewLocaleMatrix()->Values());
    const mat4d projection(mContext->ProjMatrix()->Values());
    mContext->ViewMatrix(view * flip, nullptr);
    mContext->ProjMatrix(flip * projection);

    EXPECT_EQ(Covered(node), SBox3({32, 22, 0}, {42, 32, 0}));
}

TEST_F(Billboards, AFixedPositionStaysOnItsPixelsFrameAfterFrame) {
    mBillboard->Alignment = Alignment::Screen;
    mBillboard->FixedScaleFactors = {4, 4};
    mBillboard->KeepNodeScale = true;
    mBillboard->FixedPositionFlag = true;
    mBillboard->ScreenPosition = {10, 50, 0.9f};
    mBillboard->AnchorPosition = {-0.5f, -0.5f, 0};
    const auto node = Square(mat4f::Scaling(2));

    for (const vec3f eye : {vec3f(0, 0, -5), vec3f(0, 0, -5), vec3f(8, 3, 2)}) {
        PerspectiveCamera(1, {eye})->Activate(*mContext);
        EXPECT_EQ(Covered(node), SBox3({10, 42, 0}, {18, 50, 0}));
    }

    // Without what a fixed position needs, a computation changes nothing, and the node stays where it was pinned.
    const mat4f pinned = MatrixOf(node);
    const AutoPtr<SharedMatrix> last = mBillboard->BillboardMatrix;
    mBillboard->Alignment = Alignment::Viewer;
    EXPECT_EQ(MatrixOf(node), pinned);
    EXPECT_EQ(mBillboard->BillboardMatrix, last);
    EXPECT_EQ(Covered(node), SBox3({10, 42, 0}, {18, 50, 0}));

    // One that has never completed a computation leaves the node its own matrix.
    mBillboard = Make<Billboard>(*mBillboard);
    mBillboard->BillboardMatrix = nullptr;
    EXPECT_EQ(MatrixOf(Square(mat4f::Scaling(2))), mat4f::Scaling(2));
    EXPECT_EQ(mBillboard->BillboardMatrix, nullptr);
}

TEST_F(Billboards, AHostCanRunTheStepsAndReadTheirWorkingValues) {
    OrthoCamera(64, 64)->Activate(*mContext);
    mBillboard->AnchorPosition = {1, 0, 0};
    mBillboard->FixedScaleFactors = {10, 10};
    const auto node = Square(mat4f::Scaling(3) * mat4f::Translation({5, 6, 7}));
    const auto state = StateAt(*mContext, {node});
    const mat4f walked = *state->mpWorldMatrix;
    Billboard& billboard = *mBillboard;

    billboard.DecomposeWorldMatrix(*mContext, *state);
    EXPECT_EQ(billboard.Scale, vec3f(3, 3, 3));
    EXPECT_EQ(billboard.WorldAnchor, vec3f(8, 6, 7));
    EXPECT_EQ(mat4f(billboard.Rotation), mat4f());

    // Ten pixels of a 64 pixel view that is 64 units wide.
    billboard.ComputeScalingForFixedSize(*mContext);
    EXPECT_TRUE(Near(billboard.Scale, vec3f(10, 10, 1)));
    billboard.KeepNodeScale = true;
    billboard.DecomposeWorldMatrix(*mContext, *state);
    billboard.ComputeScalingForFixedSize(*mContext);
    EXPECT_TRUE(Near(billboard.Scale, vec3f(30, 30, 3)));

    billboard.ComputeScreenAlignedRotationMatrix(*mContext);
    EXPECT_TRUE(Near(mat4f(billboard.Rotation), mat4f::FromAxes({1, 0, 0}, {0, 1, 0}, {0, 0, -1})));

    // The anchor lands on the world anchor, and a matrix handed out is never written again.
    const AutoPtr<SharedMatrix> before = billboard.BillboardMatrix;
    const mat4f handedOut = *before;
    billboard.ConstructNewWorldMatrix({});
    ASSERT_NE(billboard.BillboardMatrix, before);
    EXPECT_EQ(mat4f(*before), handedOut);
    EXPECT_TRUE(Near(mat4f(*billboard.BillboardMatrix),
                     mat4f::FromAxes({30, 0, 0}, {0, 30, 0}, {0, 0, -3}, vec3f(8 - 30, 6, 7))));
    EXPECT_TRUE(Near(TransformPoint(billboard.AnchorPosition, mat4f(*billboard.BillboardMatrix)), vec3f(8, 6, 7)));

    // The target's centre is where the camera looks; y runs down the target and up the world.
    billboard.ScreenPosition = {42, 22, 0.5f};
    billboard.ComputeWorldAnchor(*mContext);
    EXPECT_NEAR(billboard.WorldAnchor.x, 10, 1e-4);
    EXPECT_NEAR(billboard.WorldAnchor.y, 10, 1e-4);

    // The entry point runs the same steps, and leaves what the walk drew with.
    billboard.KeepNodeScale = false;
    billboard.ComputeBillboardMatrix(*mContext, *state);
    EXPECT_TRUE(Near(mat4f(*billboard.BillboardMatrix), walked));
}

TEST_F(Billboards, EachAlignmentGivesItsAxes) {
    // The eye is at (0, 0, -10), so the line of sight to the anchor is (0.48, 0.64, 0.6).
    const vec3f anchor(4.8f, 6.4f, -4);
    const mat4f placement = mat4f::Rotation(0, 0.3f) * mat4f::Translation(anchor);
    const vec3f look(0.48f, 0.64f, 0.6f);
    const vec3f level = Normalized(vec3f(0.48f, 0, 0.6f));
    const vec3f across(level.z, 0, -level.x);

    const std::pair<Alignment, mat4f> cases[] = {
        {Alignment::None, placement},
        {Alignment::Screen, mat4f::FromAxes({1, 0, 0}, {0, 1, 0}, {0, 0, -1}, anchor)},
        {Alignment::Viewer, mat4f::FromAxes(across, Cross(look, across), look, anchor)},
        {Alignment::Axis, mat4f::FromAxes(across, {0, 1, 0}, level, anchor)},
        {Alignment(7), placement},
    };
    for (const auto& [alignment, expected] : cases) {
        mBillboard->Alignment = alignment;
        EXPECT_TRUE(Near(MatrixOf(Square(placement)), expected)) << int(alignment);
    }
    EXPECT_THAT(TakeErrors(), testing::ElementsAre("Invalid Alignment Type"));
}

TEST_F(Billboards, DegenerateViewsStillGiveAMatrix) {
    mBillboard->Alignment = Alignment::Axis;
    mBillboard->RotationAxis = {0, 0, 1};
    mBillboard->LeftHanded = false;

    EXPECT_TRUE(Near(MatrixOf(Square({})), mat4f::FromAxes({1, 0, 0}, {0, 0, -1}, {0, -1, 0})));
    EXPECT_TRUE(Near(MatrixOf(Square(mat4f::Translation({0, 0, -10}))),
                     mat4f::FromAxes({1, 0, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -10})));
}

TEST_F(Billboards, TheBoxHoldsWhatIsDrawnUnderAGroupAndInALocale) {
    GridLocaleStrategy strategy;
    mBillboard->Alignment = Alignment::Screen;
    PerspectiveCamera(1, {{10, 0, 0}})->Activate(*mContext);

    const auto node = Square({});
    node->WorldMatrix(mat4d::Translation({0, 1e7, 0}), &strategy);
    const auto group = GroupOf(Make<SingleNodeWorld>(), {node}, mat4f::Translation({50, 0, 0}));

    const SBox3 expected({50, 1e7 - 0.5, -0.5}, {50, 1e7 + 0.5, 0.5});
    EXPECT_TRUE(Near(StateAt(*mContext, {group, node})->mWorldBox, expected, 1e-3));
}

TEST_F(Billboards, OneServesManyNodesOnManyThreads) {
    mBillboard->Alignment = Alignment::Viewer;
    ListOfNodes nodes;
    for (int i = 0; i < 8; ++i)
        nodes.push_back(Square(mat4f::Translation({float(i), 0, 0})));

    RunOnThreads(8, [&](int thread) {
        const auto context = mContext->Clone();
        for (int frame = 0; frame < 200; ++frame)
            ASSERT_EQ(StateAt(*context, {nodes[thread]})->mpWorldMatrix->Origin().x, float(thread));
    });
}

} // namespace
} // namespace QEL::Graphics
