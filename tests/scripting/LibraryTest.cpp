/*
 * Runs the library's fragments, looked up by name, on an 80 by 80 picture and checks the pixels,
 * strings and object counts they leave. The fixture's constructor creates the fragments; a test
 * then clones one, sets the inputs it needs, runs it, with a small world where it draws a scene,
 * and reads the result back. ColorAt takes a position in the world, while Pixel takes the
 * picture's own coordinates.
 */
#include <support/ScriptTest.h>

#include <qel/scripting/library/FragmentBuilder.h>
#include <qel/scripting/library/FragmentHarness.h>
#include <support/Meshes.h>
#include <support/Pictures.h>

namespace QEL::Testing {
namespace {

using namespace Graphics;
using namespace testing;

constexpr vec4f kPaper{1, 0.9f, 0.8f, 0};

class Library : public ScriptTest {
protected:
    Library() : ScriptTest(80, 80) { CreateFragments(); }

    // The square reaches 8 units to each side of its centre, so one at (24, 24) covers 16 to 32 on
    // both axes.
    AutoPtr<ARenderNode> Square(const vec2f& center, float z, const vec4f& color) {
        return NodeOf(QuadMesh(center - vec2f(8, 8), center + vec2f(8, 8), z), Solid(color));
    }
};

TEST_F(Library, BeautyPassesShowTheWorldOnPaper) {
    for (const UString* name : {"BeautyOnly"_id, "BeautyToMainPass"_id}) {
        Clear();
        const auto fragment = CloneFragment(name);
        // The blue square goes to the skybox input and not to the world. The two squares do not
        // overlap, so finding both colours shows that neither wiped out the other.
        fragment->Input("skybox"_id)->AsObject(ListWorldOf({Square({-20, -20}, 9, kBlue)}));
        ASSERT_TRUE(Run(fragment, ListWorldOf({Square({20, 20}, 0, kRed)})));

        EXPECT_THAT(Pixel(2, 2), IsColor(kPaper));
        EXPECT_THAT(ColorAt({20, 20, 0}), IsColor(kRed));
        EXPECT_THAT(ColorAt({-20, -20, 0}), IsColor(kBlue));
    }
}

TEST_F(Library, GoochIsWarmAboveAndCoolBelow) {
    ASSERT_TRUE(
        Run(CloneFragment("GoochToMainPass"_id), ListWorldOf({NodeOf(SphereMesh({0, 0, 30}, 30), Solid(kGreen))})));
    // Near the top of the sphere, at y 25 of 30, the surface faces mostly up, and at y -28 mostly
    // down. Warm is tested as more red than blue, cool as the reverse.
    EXPECT_GT(ColorAt({0, 25, 0}).x, ColorAt({0, 25, 0}).z);
    EXPECT_LT(ColorAt({0, -28, 0}).x, ColorAt({0, -28, 0}).z);
}

TEST_F(Library, BloomOverDOFBlursByDepthGlowsAndShowsItsSteps) {
    const auto graph = CloneFragment("BloomOverDOF"_id);
    // Blue lies far behind the others, at depth 50. White covers x 16 to 32 and black x 0 to 16,
    // so the point checked at x 13 is 3 units inside the black square.
    const auto world = ListWorldOf({Square({0, 0}, 0, kRed), Square({24, 24}, 50, kBlue), Square({24, -24}, 0, kWhite),
                                    Square({8, -24}, 0, kBlack)});
    ASSERT_TRUE(Run(graph, world)) << ErrorMessage();
    DumpPicture(Picture(), "bloom-over-dof");
    EXPECT_TRUE(graph->ContainsKeyword("SceneDraw"_id));

    EXPECT_THAT(ColorAt({-7.5f, 7.5f, 0}), IsColor(kRed, 0.05f)) << "in focus up to its corner";
    // Blue has no red of its own, so red found here, one unit inside the edge at y 32, comes from
    // outside the square.
    EXPECT_GT(ColorAt({24, 31, 0}).x, 0.2f) << "the paper bleeds into the far square";
    EXPECT_GT(ColorAt({13, -24, 0}).y, 0.1f) << "the white square glows over the black one";

    // Down the left edge: the scene, its blur, the bloom and the focused scene, a fifth each.
    EXPECT_THAT(Pixel(8, 8), IsColor(kRed));
    EXPECT_THAT(Pixel(8, 24), IsColor(kRed, 0.1f));
    EXPECT_THAT(Pixel(1, 33), IsColor({0, 0, 0, 0}));
    EXPECT_THAT(Pixel(8, 56), IsColor(kRed, 0.05f));
    EXPECT_THAT(Pixel(8, 72), IsColor(kPaper));

    // The dark bloom shows each inset's bounds: a fifth of the width and of the height.
    for (const int y : {32, 47}) {
        // 80 / 5 = 16, so the third inset takes columns 0 to 15 and rows 32 to 47. The checks pair
        // the last pixel inside with the first one outside.
        EXPECT_LT(Pixel(15, y).x, 0.1f) << y;
        EXPECT_THAT(Pixel(16, y), IsColor(kPaper)) << y;
    }
    EXPECT_THAT(Pixel(1, 31), IsColor(kPaper));
    EXPECT_THAT(Pixel(1, 48), IsColor(kPaper));
}

TEST_F(Library, NothingGrowsFromFrameToFrame) {
    UseTargets(8, 8);
    const auto graph = CloneFragment("BloomOverDOF"_id);
    const auto world = ListWorldOf({Square({}, 0, kRed)});
    graph->Input("refTarget"_id)->AsObject(ColorTarget());

    const auto objectsAfter = [&](int frames) {
        for (int frame = 0; frame < frames; ++frame)
            EXPECT_TRUE(Run(graph, world));
        return std::pair(ATarget::CurObjectCount(), AParameter::CurObjectCount());
    };
    // The first frames may create targets and parameters that are kept for later ones. After five
    // the counts must stand still, however many frames follow.
    const auto settled = objectsAfter(5);
    EXPECT_EQ(objectsAfter(100), settled);
}

TEST_F(Library, DownSampleHalvesAndTheHostMaySupplyTheFilter) {
    const auto half = CloneFragment("DownSample"_id);
    half->Input(0)->AsObject(ColorTarget());
    // Just the first column becomes white, so halving averages it with a black one: (1 + 0) / 2 =
    // 0.5.
    Device().ClearRegion({0, 0}, {1, 80}, EClearFlags::Color, kWhite);
    ASSERT_TRUE(Run(half));
    const auto* small = half->Output(0)->AsObject<ATarget>();
    EXPECT_EQ(small->Width(), 40);
    EXPECT_THAT(Pixel(0, 0, small), IsColor({0.5f, 0.5f, 0.5f, 1}));

    const auto filter = InterfaceCast<ScriptFragment>(CloneFragment("TwoPassFilter"_id));
    filter->Input(0)->AsObject(ColorTarget());
    // Declared before the run, so that the filter finds its coefficients already there. White
    // passes through two passes at half strength: 1 * 0.5 * 0.5 = 0.25.
    filter->Locals().Declare("filterCoeffs"_id, EParameterType::Float, 9u)->AsFloat(0.5f);
    ASSERT_TRUE(Run(filter));
    EXPECT_THAT(Pixel(0, 9, filter->Output(0)->AsObject<ATarget>()), IsColor({0.25f, 0.25f, 0.25f, 0.25f}));
}

TEST_F(Library, TransparentNodesAreDrawnFromFarToNear) {
    const auto near = Square({}, 0, {1, 0, 0, 0.5f});
    const auto far = Square({}, 5, {0, 0, 1, 0.5f});
    for (const UString* name : {"Draw3D_1"_id, "Draw3D_2"_id}) {
        const auto fragment = CloneFragment(name);
        for (const auto& world : {ListWorldOf({near, far}), ListWorldOf({far, near})}) {
            ASSERT_TRUE(Run(fragment, world));
            // Over white, far then near gives (0.5, 0.5, 1) and then (0.75, 0.25, 0.5). Near first
            // would end at (0.5, 0.25, 0.75), so the result tells the order, whichever way the
            // world lists the nodes. Alpha is left out of the comparison.
            const vec4f color = ColorAt({});
            EXPECT_THAT(vec4f(color.x, color.y, color.z, 1), IsColor({0.75f, 0.25f, 0.5f, 1}));
        }
    }
}

TEST_F(Library, StringGraphsCombineInOrder) {
    const auto resultOf = [&](const UString* name) {
        const auto graph = CloneFragment(name);
        EXPECT_TRUE(Run(graph));
        return graph->Output(0)->AsString();
    };
    EXPECT_EQ(resultOf("procTest"_id), L"{ { { AB }B }{ { AB }{ AB } } }");
    EXPECT_EQ(resultOf("inOutTest"_id), L"In + { AB } + { A{ AB } }");
    EXPECT_EQ(resultOf("inOutPF"_id), L"A + B");
}

TEST_F(Library, TheHarnessRunsThroughToAShadedPicture) {
    RunFragTest(&Device(), nullptr, ListWorldOf({NodeOf(SphereMesh({0, 0, 30}, 30), Solid(kGreen))}).Get(), &Camera());

    EXPECT_THAT(Pixel(1, 1), IsColor({0.4f, 0.4f, 0.5f, 0}));
    EXPECT_GT(ColorAt({}).x, 0) << "drawn by the generated shader, not in green";
    EXPECT_TRUE(ObjModel::Factory().Contains("cookDistantLight"_id));
}

} // namespace
} // namespace QEL::Testing
