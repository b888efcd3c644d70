/*
 * Draws one kind of thing at a time, plain and mirrored, with back faces culled, and requires the
 * same number of lit pixels each time. A table at the end pairs each kind with a function that
 * builds its node; the fixture calls that function once for each placement, draws the node alone
 * and counts its red pixels. The nodes are made inside the test because they need its device,
 * which does not exist yet when the table is built.
 */
#include <qel/nodes/billboard/Billboard.h>
#include <qel/nodes/symbols/SymbolNode.h>
#include <qel/platform/devices/effects/EffectCache.h>
#include <qel/platform/devices/images/Pixels.h>
#include <qel/platform/devices/states/RenderStateCache.h>
#include <support/Meshes.h>
#include <support/WorldTest.h>

#include <functional>

namespace QEL::Testing {
namespace {

using namespace Graphics;

struct Drawn {
    // Also ends the name of the test, so it must be unique and hold only letters, digits or
    // underscores.
    const char* name;
    std::function<AutoPtr<ARenderNode>(const WorldTest&, const mat4f&)> node;
};

/// What a host draws under a mirroring matrix, with back faces culled: the device takes the other winding for the
/// front, and what lays itself out on the screen, or turns to the viewer, must not vanish for that.
class MirroredDrawing : public WorldTest, public testing::WithParamInterface<Drawn> {
protected:
    MirroredDrawing() { UseCamera(OrthoCamera(64, 64)); }

    // Counts instead of comparing pictures, since a mirrored shape lights other pixels. The face,
    // for one, covers 22 by 18 units, 396 pixels at one a unit, on whichever side of the axis it
    // lies.
    int LitPixels(const mat4f& placement) {
        Device().SetRasterizerState(Device().States().Acquire<ARasterizerState>("FillCullCCW"_id));
        const PixelImage picture = Draw(*ListWorldOf({GetParam().node(*this, placement)}));
        int lit = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                lit += ReadPixel(picture, x, y).x > 0.5f;
        return lit;
    }
};

TEST_P(MirroredDrawing, LightsUpAsManyPixelsAsUnmirrored) {
    const int plain = LitPixels({});
    // A shape that was culled in each case would also give equal counts, of 0.
    EXPECT_GT(plain, 0);
    // Each matrix negates one axis, which reverses the winding; negating both x and y would only
    // turn the shape and keep it.
    for (const vec3f mirror : {vec3f(-1, 1, 1), vec3f(1, -1, 1)})
        EXPECT_EQ(LitPixels(mat4f::Scaling(mirror)), plain) << mirror.x << " " << mirror.y << " " << mirror.z;
}

AutoPtr<ARenderNode> Billboarded(const WorldTest& test, const mat4f& placement, Billboard::EAlignment alignment) {
    const auto billboard = Make<Billboard>();
    billboard->Alignment = alignment;
    // The placement acts before the shift, so a mirror turns the square over about its own middle
    // and leaves it at x = 5, whole in the picture.
    const auto node = NodeOf(QuadMesh({-8, -8}, {8, 8}), test.Solid(kRed), placement * mat4f::Translation({5, 0, 0}));
    node->AttachedBillboard(billboard.Get());
    return node;
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, MirroredDrawing,
    testing::Values(Drawn{"Face",
                          [](const WorldTest& test, const mat4f& placement) {
                              return NodeOf(QuadMesh({-10, -10}, {12, 8}), test.Solid(kRed), placement);
                          }},
                    Drawn{"Symbol",
                          [](const WorldTest& test, const mat4f& placement) -> AutoPtr<ARenderNode> {
                              const auto effect = NewEffectInstance(&test.Device(), StockEffectNames::SymbolSet());
                              const auto symbol =
                                  Make<SymbolNode>(ASymbol{.mPosition = {3, 3, 0}, .mColor = kRed}, effect.Get());
                              symbol->WorldMatrix(Make<SharedMatrix>(placement).Get(), false);
                              return symbol;
                          }},
                    Drawn{"ScreenBillboard",
                          [](const WorldTest& test, const mat4f& placement) {
                              return Billboarded(test, placement, Billboard::EAlignment::Screen);
                          }},
                    // The group's matrix is composed after the billboard's, which must still be drawn as turned.
                    Drawn{"ScreenBillboardInAPlacedGroup",
                          [](const WorldTest& test, const mat4f& placement) -> AutoPtr<ARenderNode> {
                              return GroupOf(ListWorldOf(),
                                             {Billboarded(test, placement, Billboard::EAlignment::Screen)},
                                             mat4f::Translation({-4, 3, 0}));
                          }},
                    Drawn{"AxisBillboard",
                          [](const WorldTest& test, const mat4f& placement) {
                              return Billboarded(test, placement, Billboard::EAlignment::Axis);
                          }},
                    Drawn{"Points",
                          [](const WorldTest& test, const mat4f& placement) {
                              // Points and lines have no winding, and their count must not change
                              // either. Their coordinates stay well within 32 units of the middle,
                              // mirrored or not, so nothing is lost at the edge.
                              return NodeOf(MeshOf(EPrimitiveType::PointList, {{1, 1, 0}, {5, 5, 0}, {-7, 3, 0}}, {}),
                                            test.Solid(kRed), placement);
                          }},
                    Drawn{"Lines",
                          [](const WorldTest& test, const mat4f& placement) {
                              return NodeOf(MeshOf(EPrimitiveType::LineList, {{1, 1, 0}, {20, 5, 0}}, {}),
                                            test.Solid(kRed), placement);
                          }}),
    [](const testing::TestParamInfo<Drawn>& info) { return std::string(info.param.name); });

} // namespace
} // namespace QEL::Testing
