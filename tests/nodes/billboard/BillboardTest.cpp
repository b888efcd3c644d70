/*
 * Checks the matrices that billboards give to nodes, and the pictures drawn through them. Walking
 * to a node with StateAt runs its attached billboard, which leaves its working values and the
 * finished matrix in its own fields, and the node is drawn with that matrix. The first fixture
 * reads back matrices and the box of lit pixels on a 64 by 64 target. The second compares whole
 * pictures with the same mesh or text drawn without a billboard. Settings have to be made on the
 * billboard before the walk that should use them.
 */
#include <qel/nodes/billboard/Billboard.h>

#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/effects/EffectCache.h>
#include <qel/platform/devices/effects/stock/BasicMaterialEffectInstance.h>
#include <qel/platform/devices/images/Pixels.h>
#include <qel/platform/devices/lighting/GraphicScheme.h>
#include <qel/platform/devices/lighting/LightInstance.h>
#include <qel/platform/devices/states/RenderStateCache.h>
#include <qel/platform/objects/math/GridLocaleStrategy.h>
#include <qel/text/nodes/TextNodes.h>
#include <qel/toolkit/worlds/SingleNodeWorld.h>
#include <support/Cameras.h>
#include <support/DeviceTest.h>
#include <support/Geometry.h>
#include <support/Meshes.h>
#include <support/Pictures.h>
#include <support/RunOnThreads.h>
#include <support/Scenes.h>
#include <support/TextNodeTest.h>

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
        // The node shares whichever billboard mBillboard holds at this moment. Later changes to
        // its settings reach squares already made, but putting another billboard into mBillboard
        // does not.
        node->AttachedBillboard(mBillboard.Get());
        return node;
    }

    mat4f MatrixOf(const AutoPtr<GeometryNode>& node) { return *StateAt(*mContext, {node})->mpWorldMatrix; }

    /// The box, in pixels, of all that drawing the node lights up, under the groups before it.
    SBox3 Covered(const AutoPtr<GeometryNode>& node, ListOfNodes above = {}) {
        Clear();
        above.push_back(node);
        const auto state = StateAt(*mContext, above);
        state->mRenderItems = {node->RenderItem()};
        state->Draw(*mContext);

        const PixelImage picture = Picture();
        SBox3 covered;
        // A lit pixel adds its full square, so ten pixels from 27 to 36 give a box from 27 to 37.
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

    // Ten pixels about the target's centre at 32 reach from 27 to 37. The node's scale of 3, its
    // turn, the distance of the eye and the 7 by 3 view of the second camera must not show.
    for (const vec3f eye : {vec3f(0, 0, -5), vec3f(0, 0, -60), vec3f(20, 0, 0), vec3f(-7, 9, 11)}) {
        for (const auto& camera : {PerspectiveCamera(1, {eye}), OrthoCamera(7, 3, {eye})}) {
            camera->Activate(*mContext);
            EXPECT_EQ(Covered(node), SBox3({27, 27, 0}, {37, 37, 0}));
        }
    }
}

// The groups above the node place it, and under them too it faces the screen at its size in pixels: as a node alone
// whose anchor lies at the same place.
TEST_F(Billboards, AFixedSizeFacesTheScreenUnderATurnedAndMovedGroup) {
    mBillboard->Alignment = Alignment::Screen;
    mBillboard->FixedScaleFactors = {10, 10};
    const auto node = Square(mat4f::Scaling(3));
    const mat4f turned = mat4f::Rotation(0, 0.6f) * mat4f::Rotation(1, 1.0f);
    for (const vec3f& move : {vec3f(0, 0, 30), vec3f(0.5f, 0.7f, 1.0f)}) {
        // The turn comes before the move, so the node's anchor, at the group's origin, lands
        // exactly at the move, where the lone square stands.
        const auto group = GroupOf(Make<SingleNodeWorld>(), {node}, turned * mat4f::Translation(move));
        const SBox3 alone = Covered(Square(mat4f::Translation(move)));
        // Without this check, two boxes that are both empty or cut off could pass as equal.
        EXPECT_EQ(alone.Size(), vec3d(10, 10, 0));
        EXPECT_EQ(Covered(node, {group}), alone) << move.x << ", " << move.y << ", " << move.z;
    }
}

TEST_F(Billboards, AFixedSizeStandsUprightInAViewThatLooksAlongMinusZ) {
    mBillboard->Alignment = Alignment::Screen;
    mBillboard->FixedScaleFactors = {10, 10};
    // The anchor is the lower left corner, which the translation below puts at the world origin.
    // The square then reaches right and up from the target's centre (32, 32), and rows count
    // downwards, so y runs from 22 to 32.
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
    // The node's scale stays in as a factor, and 4 pixels times 2 makes 8. Pinned by its lower
    // left corner to (10, 50), the square covers x from 10 to 18 and y from 42 to 50.
    mBillboard->KeepNodeScale = true;
    mBillboard->FixedPositionFlag = true;
    mBillboard->ScreenPosition = {10, 50, 0.9f};
    mBillboard->AnchorPosition = {-0.5f, -0.5f, 0};
    const auto node = Square(mat4f::Scaling(2));

    // The first eye comes twice, so a value that built up from frame to frame would show in the
    // second round.
    for (const vec3f eye : {vec3f(0, 0, -5), vec3f(0, 0, -5), vec3f(8, 3, 2)}) {
        PerspectiveCamera(1, {eye})->Activate(*mContext);
        EXPECT_EQ(Covered(node), SBox3({10, 42, 0}, {18, 50, 0}));
    }

    // Without what a fixed position needs, a computation changes nothing, and the node stays where it was pinned.
    const mat4f pinned = MatrixOf(node);
    const AutoPtr<SharedMatrix> last = mBillboard->BillboardMatrix;
    // Viewer alignment does not go with a fixed position, so the billboard keeps its last matrix,
    // the same object as before.
    mBillboard->Alignment = Alignment::Viewer;
    EXPECT_EQ(MatrixOf(node), pinned);
    EXPECT_EQ(mBillboard->BillboardMatrix, last);
    EXPECT_EQ(Covered(node), SBox3({10, 42, 0}, {18, 50, 0}));

    // One that has never completed a computation leaves the node its own matrix.
    mBillboard = Make<Billboard>(*mBillboard);
    // The copy has the settings that cannot be completed, and clearing its matrix leaves it
    // nothing to fall back on.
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
    // Kept by value for the last check. The walk in StateAt has already run the billboard once,
    // and the steps below overwrite its fields.
    const mat4f walked = *state->mpWorldMatrix;
    Billboard& billboard = *mBillboard;

    // Works from the node's own matrix and not from the one the walk made: the scale is 3, not 10,
    // and the anchor's x goes to 1 * 3 + 5 = 8.
    billboard.DecomposeWorldMatrix(*mContext, *state);
    EXPECT_EQ(billboard.Scale, vec3f(3, 3, 3));
    EXPECT_EQ(billboard.WorldAnchor, vec3f(8, 6, 7));
    EXPECT_EQ(mat4f(billboard.Rotation), mat4f());

    // Ten pixels of a 64 pixel view that is 64 units wide.
    billboard.ComputeScalingForFixedSize(*mContext);
    EXPECT_TRUE(Near(billboard.Scale, vec3f(10, 10, 1)));
    billboard.KeepNodeScale = true;
    // Decomposed again because the scaling step has overwritten Scale. Starting from the node's 3
    // it now gives 3 * 10 = 30 across and 3 * 1 = 3 in depth.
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
    // Decomposes the matrix anew, so the values left by the steps above have no influence on the
    // result.
    billboard.ComputeBillboardMatrix(*mContext, *state);
    EXPECT_TRUE(Near(mat4f(*billboard.BillboardMatrix), walked));
}

TEST_F(Billboards, EachAlignmentGivesItsAxes) {
    // The eye is at (0, 0, -10), so the line of sight to the anchor is (0.48, 0.64, 0.6).
    const vec3f anchor(4.8f, 6.4f, -4);
    const mat4f placement = mat4f::Rotation(0, 0.3f) * mat4f::Translation(anchor);
    const vec3f look(0.48f, 0.64f, 0.6f);
    // The line of sight flattened to y = 0, with the direction at right angles to it below.
    // Turning about the axis uses these two and keeps y upright, while facing the viewer also tips
    // the node up or down.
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
    // None and the unknown value 7 both leave the node its placement, but the unknown value is
    // also reported, once.
    EXPECT_THAT(TakeErrors(), testing::ElementsAre("Invalid Alignment Type"));
}

TEST_F(Billboards, DegenerateViewsStillGiveAMatrix) {
    mBillboard->Alignment = Alignment::Axis;
    mBillboard->RotationAxis = {0, 0, 1};
    mBillboard->LeftHanded = false;

    // The rotation axis runs along the line of sight here, so their cross product is zero and
    // gives no sideways direction.
    EXPECT_TRUE(Near(MatrixOf(Square({})), mat4f::FromAxes({1, 0, 0}, {0, 0, -1}, {0, -1, 0})));
    // The node stands at the eye itself, so there is no line of sight at all.
    EXPECT_TRUE(Near(MatrixOf(Square(mat4f::Translation({0, 0, -10}))),
                     mat4f::FromAxes({1, 0, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -10})));
}

TEST_F(Billboards, TheBoxHoldsWhatIsDrawnUnderAGroupAndInALocale) {
    GridLocaleStrategy strategy;
    mBillboard->Alignment = Alignment::Screen;
    // Seen from along x the square turns into the yz plane, so its box has no thickness in x.
    PerspectiveCamera(1, {{10, 0, 0}})->Activate(*mContext);

    const auto node = Square({});
    // At 1e7 neighbouring floats are 1 apart, too coarse for the square's half units, so the place
    // is given in double precision with a locale strategy.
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

    // The threads share one billboard, whose working values are fields, while each has a context
    // of its own. Node i stands at x = i, so a value taken from another thread's node shows as a
    // wrong number.
    RunOnThreads(8, [&](int thread) {
        const auto context = mContext->Clone();
        for (int frame = 0; frame < 200; ++frame)
            ASSERT_EQ(StateAt(*context, {nodes[thread]})->mpWorldMatrix->Origin().x, float(thread));
    });
}

/// Pictures drawn through billboards with back faces culled, under a directional light. The screen-aligned turn puts
/// z towards the viewer, and so mirrors in a view that looks along its z.
class TurnedPictures : public TextNodeTest {
protected:
    TurnedPictures() {
        const auto sun = Make<LightInstance>(ELightType::Directional);
        // The light slants along all three axes, so a normal that is turned or mirrored changes
        // the shade.
        sun->EditDescription().mDirection.mValue = {0.4f, -0.6f, 0.7f};
        sun->EditDescription().mAmbientColor = {0.2f, 0.2f, 0.2f};
        mScheme->AddInstance(sun.Get());
        Context().GlobalGraphicScheme(mScheme.Get());
        mLit->DiffuseColor({1, 0.3f, 0.3f});
    }

    PixelImage Drawn(const AutoPtr<ARenderNode>& node) {
        // Set at each drawing, so a picture and the one it is compared with are culled alike. A
        // face wound the wrong way vanishes instead of showing its back.
        Device().SetRasterizerState(Device().States().Acquire<ARasterizerState>("FillCullCCW"_id));
        return Draw(*ListWorldOf({node}));
    }

    static int LitPixels(const PixelImage& picture) {
        int lit = 0;
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x)
                lit += ReadPixel(picture, x, y).x > 0.05f;
        return lit;
    }

    AutoPtr<GraphicScheme> mScheme = Make<GraphicScheme>();
    AutoPtr<BasicMaterialEffectInstance> mLit =
        NewEffectInstance<BasicMaterialEffectInstance>(&Device(), StockEffectNames::BasicMaterial());
};

TEST_F(TurnedPictures, AFaceShowsItsFrontAndASolidItsOutsideAsUnderTheProperTurn) {
    const mat4f placed = mat4f::Rotation(1, 0.5f) * mat4f::Translation({6, 5, 0});
    for (const auto& camera : {OrthoCamera(kSide, kSide), PerspectiveCamera(1, {{0, 0, -40}})}) {
        UseCamera(camera);
        for (const Alignment alignment : {Alignment::Screen, Alignment::Viewer, Alignment::Axis}) {
            for (const bool mirrored : {false, true}) {
                for (const bool solid : {false, true}) {
                    SCOPED_TRACE(testing::Message()
                                 << int(alignment) << (solid ? " box" : " face") << " mirrored " << mirrored);
                    // Scaling x by -1 makes the determinant negative, which reverses the winding
                    // of the triangles.
                    const mat4f node = mirrored ? mat4f::Scaling({-1, 1, 1}) * placed : placed;
                    const auto mesh = [&] {
                        return solid ? BoxMesh({-6, -6, -6}, {6, 6, 6}) : QuadMesh({-6, -6}, {6, 6});
                    };
                    const auto billboard = Make<Billboard>();
                    billboard->Alignment = alignment;
                    const auto turned = Testing::NodeOf(mesh(), mLit, node);
                    turned->AttachedBillboard(billboard.Get());
                    // Drawing is what fills in BillboardMatrix, so it has to come before the
                    // matrix is read below.
                    const PixelImage picture = Drawn(turned);

                    // The same axes but z, which turns away from the viewer where the billboard's mirror.
                    mat4f proper = *billboard->BillboardMatrix;
                    // The axes (1, 0, 0), (0, 1, 0), (0, 0, -1) have determinant -1, a mirror;
                    // turning z round gives the identity, a proper turn.
                    if (Determinant(proper.Upper3x3()) < 0) proper.Axis(2, -proper.Axis(2));
                    const PixelImage expected = Drawn(Testing::NodeOf(mesh(), mLit, proper));
                    // Two empty pictures would also show no differences.
                    EXPECT_GT(LitPixels(expected), 100);
                    EXPECT_EQ(CountDifferences(picture, expected), 0);
                }
            }
        }
    }
}

TEST_F(TurnedPictures, TextDrawsAsWithoutTheBillboard) {
    mStyle.Height = 40;
    const PixelImage plain = Drawn(NodeOf(L"Hg"));
    EXPECT_GT(LitPixels(plain), 100);
    for (const Alignment alignment : {Alignment::Screen, Alignment::Viewer, Alignment::Axis}) {
        for (const bool mirrored : {false, true}) {
            const auto text = NodeOf(L"Hg");
            // Without a billboard this text would be drawn backwards. The expected picture is
            // still the plain one, so the billboard must not carry the mirror over.
            if (mirrored) text->WorldMatrix(Make<SharedMatrix>(mat4f::Scaling({-1, 1, 1})).Get(), false);
            const auto billboard = Make<Billboard>();
            billboard->Alignment = alignment;
            text->AttachedBillboard(billboard.Get());
            EXPECT_EQ(CountDifferences(Drawn(text), plain), 0) << int(alignment) << " mirrored " << mirrored;
        }
    }
}

} // namespace
} // namespace QEL::Graphics
