/*
 * Draws with the library's own effects and compares pixels with computed colours or with a picture
 * made in a plainer way. The tests set up the shared context, such as overrides, clipping planes,
 * render states or the graphic scheme, then draw simple meshes and read the result. For instanced
 * drawing the fixture adds two helpers: Append lays out one record as floats, and Copies turns the
 * records into a mesh whose extra vertex buffer feeds consecutive texture sets.
 */
#include <qel/platform/devices/buffers/VertexBufferBuilder.h>
#include <qel/platform/devices/device/resources/ShaderProgram.h>
#include <qel/platform/devices/effects/stock/LayeredEffectInstance.h>
#include <qel/platform/devices/effects/stock/SymbolSetEffectInstance.h>
#include <qel/platform/devices/lighting/GraphicScheme.h>
#include <qel/platform/devices/meshes/ASymbolSet.h>
#include <qel/platform/devices/meshes/InstancedMesh.h>
#include <qel/platform/objects/math/GridLocaleStrategy.h>

#include <support/EffectTest.h>

namespace QEL::Testing {
namespace {

using namespace Devices;

class StockEffects : public EffectTest {
protected:
    /// Records of `components` floats in each of the texture sets from `firstSet` on.
    static AutoPtr<InstancedMesh> Copies(const SimpleMesh& mesh, int firstSet, const std::vector<int>& components,
                                         const std::vector<float>& records) {
        // A field of n floats has the type with the value n - 1, and VertexSize counts floats: {4,
        // 4} makes 8, so 16 floats are two records.
        VertexFormat format;
        for (const int count : components)
            format.AppendField(TexCoordUsage(firstSet++), EVertexFieldType(count - 1));
        VertexBufferBuilder builder(format);
        builder.AddVertices(static_cast<int>(records.size()) / format.VertexSize(), records.data());
        return Make<InstancedMesh>(mesh.PrimitiveType(), mesh.VertexBuffer(), mesh.IndexBuffer(),
                                   builder.ToVertexBuffer());
    }

    // The layout must match the components passed to Copies: the sixteen floats of the matrix as
    // stored, then the rest.
    static void Append(std::vector<float>& records, const mat4f& matrix, std::vector<float> rest = {}) {
        records.insert(records.end(), matrix.Data(), matrix.Data() + 16);
        records.insert(records.end(), rest.begin(), rest.end());
    }
};

TEST_F(StockEffects, AnOverridingSolidDrawsIdsExactlyWithNoInvalidationBetweenItems) {
    const auto ids = Solid({});
    Context().OverrideEffect(ids.Get());
    // Must lose against the overriding effect, whose own colour is expected in the picture.
    Context().OverrideColor(kRed);

    // Whole 255ths that differ from column to column and fit in 8 bits: x = 31 gives 249, 224 and
    // 217. The tolerance of 1e-6 below then rules out even the neighbouring value.
    const auto idColor = [](int x) { return vec3f(x * 8 + 1.0f, 255.0f - x, x * 7.0f) / 255; };
    for (int x = 0; x < kSize; ++x) {
        // The one shared instance changes between two items, and the next item must already show
        // the new colour.
        ids->Color(idColor(x));
        Draw(QuadMesh({x - 16.0f, -16}, {x - 15.0f, 16}), Material({1, 1, 1}));
    }
    const PixelImage picture = Picture();
    for (int x = 0; x < kSize; ++x)
        EXPECT_TRUE(IsNear(ReadPixel(picture, x, 5), vec4f(idColor(x), 1), 1e-6f)) << x;
}

TEST_F(StockEffects, TheOverrideColorReplacesAnItemsColorAndDecidesItsTransparency) {
    const auto solid = Solid({1, 0, 0});
    solid->Opacity(0.5f);
    EXPECT_TRUE(solid->IsTransparent(Context()));
    // The override colour is opaque and decides in place of the instance's opacity of 0.5.
    EXPECT_FALSE(solid->IsTransparent(Context(), &kGreen));

    Context().OverrideColor(kGreen);
    Draw(Backdrop(), solid);
    EXPECT_THAT(ColorAt(0, 0), IsColor(kGreen));
}

TEST_F(StockEffects, ASolidTextureIsCopiedModulatedOrMoved) {
    const PixelImage pattern = PatternImage(kSize, kSize);
    const auto solid = New<SolidEffectInstance>(StockEffectNames::SolidTex());
    // Must not show in the plain copy; it counts once modulation is on.
    solid->Color({0.5f, 1, 0});
    solid->Texture(TextureOf(pattern).Get());
    solid->TextureAlphaFlag(true);
    Draw(Backdrop(), solid);
    EXPECT_EQ(MaxDifference(Picture(), pattern), 0);

    solid->TextureAlphaFlag(false);
    solid->TextureBlendMode(ETextureBlendMode::Modulate);
    // Pattern and picture have the same size, so this is a shift by 3 and 5 texels: pixel (1, 2)
    // reads texel (4, 7). The texture's alpha is switched off by then, hence the 1.
    solid->Texture()->Transform(mat4f::Translation({3.0f / kSize, 5.0f / kSize, 0}));
    solid->Texture()->TransformFlag(true);
    Draw(Backdrop(), solid);
    EXPECT_THAT(ReadPixel(Picture(), 1, 2), IsColor(vec4f(ReadPixel(pattern, 4, 7).XYZ() * solid->Color(), 1)));
}

TEST_F(StockEffects, RequiredChannelsFollowTheInstance) {
    const auto channels = [](const auto& instance) { return instance->RequiredVertexFormat()->Channels(); };
    const auto material = Material({});
    EXPECT_EQ(channels(Solid({})), EVertexFormat::Position);
    // SolidTex asks for texture coordinates even with no texture set, while the material asks for
    // them once it has one.
    EXPECT_EQ(channels(New(StockEffectNames::SolidTex())), EVertexFormat::PositionTexCoord);
    EXPECT_EQ(channels(material), EVertexFormat::PositionNormal);

    material->Texture(Make<TextureInstance>().Get());
    EXPECT_EQ(channels(material), EVertexFormat::PositionNormalTexCoord);
}

TEST_F(StockEffects, ClippingPlanesCutInWorldCoordinatesInAnyLocale) {
    GridLocaleStrategy locales(100);
    ALocale* locale = locales.GetLocale(vec3d(1000, 2000, 0));
    // A plane (a, b, c, d) keeps the points with ax + by + cz + d > 0, so the first and third keep
    // x > 4 and y < 6. The second would keep just z > 50; disabled, it must cut nothing.
    const auto planes = AutoPtr(new XPlaneSet<float>{{1, 0, 0, -4}, {0, 0, 1, -50}, {0, -1, 0, 6}});
    planes->Enable(1, false);
    Context().ClippingPlanes(planes.Get());
    Context().Locale(locale);
    // Drawing is relative to the locale, so moving by minus its origin brings the backdrop back to
    // the world's origin, where the planes apply.
    Draw(Backdrop(), Solid({1, 0, 0}), mat4f::Translation(vec3f(-locale->Origin())));

    const PixelImage picture = Picture();
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            ASSERT_EQ(ReadPixel(picture, x, y), PointAt(x, y).x > 4 && PointAt(x, y).y < 6 ? kRed : kBlack)
                << x << ' ' << y;

    Context().ClippingPlanes(nullptr);
    Context().Locale(nullptr);
    // Both planes cut the point (-10, 10) before, so its colour shows that they are gone.
    Draw(Backdrop(), Solid({0, 1, 0}));
    EXPECT_THAT(ColorAt(-10, 10), IsColor(kGreen));
}

TEST_F(StockEffects, TheAlphaTestAppliesEachComparison) {
    // One mark for each opacity: below, at and above the reference of 0.5. 0.500001 has to count
    // as equal, so the comparison cannot be one of exact floats.
    const std::pair<ECompare, std::string> cases[] = {
        {ECompare::Never, "..."},        {ECompare::Less, "x.."},    {ECompare::Equal, ".x."},
        {ECompare::LessEqual, "xx."},    {ECompare::Greater, "..x"}, {ECompare::NotEqual, "x.x"},
        {ECompare::GreaterEqual, ".xx"}, {ECompare::Always, "xxx"},
    };
    const auto solid = Solid({1, 0, 0});
    for (const auto& [function, expected] : cases) {
        EditStates([&function = function](RenderStates& states) { states.alphaTest = {true, function, 0.5f}; });
        std::string drawn;
        for (const float opacity : {0.4f, 0.500001f, 0.6f}) {
            Clear();
            solid->Opacity(opacity);
            Draw(Backdrop(), solid);
            drawn += ColorAt(0, 0).x > 0 ? 'x' : '.';
        }
        EXPECT_EQ(drawn, expected);
    }
}

TEST_F(StockEffects, PriorityAndDrawOrderSettleDepth) {
    EditStates([](RenderStates& states) { states.depthStencil.depthFunction = ECompare::Less; });
    // The three items lie in one plane under a strict Less. Green is drawn second and must win:
    // priority 1 brings it in front of red, and -1 keeps blue behind although it comes last.
    for (const auto& [priority, color] : {std::pair(0, vec3f(1, 0, 0)), {1, {0, 1, 0}}, {-1, {0, 0, 1}}}) {
        Context().Priority(priority);
        Draw(Backdrop(), Solid(color));
    }
    EXPECT_THAT(ColorAt(0, 0), IsColor(kGreen));

    Clear();
    for (const auto& [z, color] : {std::pair(0.0f, vec3f(0, 1, 0)), {5.0f, {1, 0, 0}}}) {
        const auto solid = Solid(color);
        // z = 5 is farther away, so red would fail the depth test by its position. Taking the
        // depth from the order of drawing lets the later item win.
        solid->UseDrawOrderZ(true);
        Draw(Backdrop(z), solid);
    }
    EXPECT_THAT(ColorAt(0, 0), IsColor(kRed));
}

TEST_F(StockEffects, DepthPeelingUncoversTheNextLayer) {
    // Larger z is farther away: red hides green in the upper half, and blue hides red in the lower
    // half.
    const auto drawLayers = [&] {
        Clear();
        Draw(Backdrop(0), Solid({1, 0, 0}));
        Draw(QuadMesh({-16, 0}, {16, 16}, 1), Solid({0, 1, 0}));
        Draw(QuadMesh({-16, -16}, {16, 0}, -1), Solid({0, 0, 1}));
    };
    drawLayers();
    // The depth of the nearest layer is copied, because drawing again clears and overwrites the
    // original. With that layer peeled off, green appears above and red below.
    const auto peeled = Device().Targets().AcquireTarget(kSize, kSize, EFormat::D24S8);
    ASSERT_TRUE(Device().CopyDepthStencil(Device().DepthStencilTarget(), peeled.Get()));

    Context().GlobalGraphicScheme(new GraphicScheme);
    Context().ActiveGraphicScheme()->OITMode(EOITMode::DepthPeeling);
    Context().DepthPeelingTexture(new TextureInstance(peeled));
    drawLayers();
    EXPECT_THAT(ColorAt(0, 8), IsColor(kGreen));
    EXPECT_THAT(ColorAt(0, -8), IsColor(kRed));
}

TEST_F(StockEffects, EveryInstanceLayoutDrawsWhatPlainDrawingDoes) {
    // Fills the unit cube from 0 to 1, so a record's extent is the size of its box and its corner
    // the lowest point.
    const auto sphere = SphereMesh({0.5f, 0.5f, 0.5f}, 0.5f);
    const vec3f extents[] = {{12, 6, 3}, {5, 14, 8}};
    const vec3f corners[] = {{-14, 2, 0}, {3, -11, 1}};
    const vec3f colors[] = {{1, 0, 0}, {0, 0, 1}};

    std::vector<float> boxes, matrices, colored, withNormals;
    std::vector<mat4f> fitted, turned;
    for (int i = 0; i < 2; ++i) {
        const vec3f &e = extents[i], &c = corners[i];
        fitted.push_back(mat4f::Scaling(e) * mat4f::Translation(c));
        // Scales, then moves, then turns about the origin, as vectors multiply from the left. The
        // axis has length 1: 0.36 + 0.64.
        turned.push_back(fitted.back() * mat4f::Rotation({0, 0.6f, 0.8f}, 0.3f));
        boxes.insert(boxes.end(), {e.x, e.y, e.z, 1, c.x, c.y, c.z, 0});
        Append(matrices, turned.back());
        Append(colored, turned.back(), {colors[i].x, colors[i].y, colors[i].z});
        Append(withNormals, turned.back(), std::vector<float>(12, 1));
    }

    // Draws the two spheres one at a time, then as instances, and compares the pictures. The last
    // check keeps two empty pictures from passing as alike.
    const auto expectAlike = [&](const AutoPtr<InstancedMesh>& copies, const AutoPtr<EffectInstance>& effect,
                                 const std::vector<mat4f>& places, bool inOwnColors) {
        Clear();
        for (int i = 0; i < 2; ++i)
            Draw(sphere, inOwnColors ? Solid(colors[i]) : effect, places[i]);
        const PixelImage plain = Picture();

        Clear();
        Draw(copies, effect);
        EXPECT_LT(MaxDifference(Picture(), plain), 0.01f);
        EXPECT_GT(MaxDifference(plain, FilledImage(kSize, kSize, kBlack)), 0.5f);
    };
    const auto textured = Solid({});
    textured->Texture(TextureOf(PatternImage(2, 2)).Get());
    const auto instanced = Solid({0, 1, 0});
    // With the flag the effect takes its colours from the records, so its own green must not show.
    instanced->InstancedFlag(true);

    expectAlike(Copies(*sphere, 1, {4, 4}, boxes), Material({1, 1, 1}), fitted, false);
    // The records start at texture set 2 for the textured effect and at set 1 for the others.
    expectAlike(Copies(*sphere, 2, {4, 4, 4, 4}, matrices), textured, turned, false);
    expectAlike(Copies(*sphere, 1, {4, 4, 4, 4, 4, 4, 4}, withNormals), Material({1, 1, 1}), turned, false);
    expectAlike(Copies(*sphere, 1, {4, 4, 4, 4, 3}, colored), instanced, turned, true);
    // An effect that was not made for the records, such as that of a pick, keeps its own colour.
    expectAlike(Copies(*sphere, 1, {4, 4, 4, 4, 3}, colored), Solid({0, 1, 0}), turned, false);
}

TEST_F(StockEffects, SymbolsKeepTheirSizeOnTheScreen) {
    PerspectiveCamera()->Activate(Context());
    const auto effect = New<SymbolSetEffectInstance>(StockEffectNames::SymbolSet());
    effect->SymbolSize({8, 4});

    // Perspective would shrink the farther symbol, yet both must cover 8 by 4 pixels. Centred in a
    // picture of 32 by 32 these start at 16 - 4 = 12 and 16 - 2 = 14.
    for (const float z : {-5.0f, 40.0f}) {
        const auto symbols = Make<ASymbolSet>();
        symbols->AddSymbol({0, {0, 0, z}, kGreen});
        symbols->Complete();
        Clear();
        Draw(symbols, effect);

        PixelImage expected = FilledImage(kSize, kSize, kBlack);
        CopyPixels(FilledImage(8, 4, kGreen), {0, 0}, {8, 4}, expected, {12, 14});
        EXPECT_EQ(MaxDifference(Picture(), expected), 0);
    }
}

TEST_F(StockEffects, TheBasicMaterialDrawsItsRunsFromInputsRightAfterItsStreams) {
    // Its vertex stage reads positions and normals at locations 0 and 1; its six vectors a draw take 2-7.
    Draw(Backdrop(), Material({1, 1, 1}));
    // The draw above makes the material's program the current one, so it has to come first.
    const ProgramInfo lit = Device().Compile(Device().CurrentProgram());
    // Bits 0 and 1 are the two locations read by the vertex stage; the inputs of a run start at
    // the next one, 2.
    EXPECT_EQ(lit.activeAttributes, 0b11u);
    EXPECT_EQ(lit.runInputs, 2);
    EXPECT_EQ(lit.runLength, 1024);
}

TEST_F(StockEffects, LayersDrawInTurnAlsoThroughOneEffect) {
    // Adding the layers shows each of them: 0.4 red, 0.6 green and 0.2 blue come from one layer
    // each. The two solids share an effect, so green would be missing if the second one's values
    // did not arrive.
    EditStates([](RenderStates& states) { states.blend.targets[0] = {true, EBlend::One, EBlend::One}; });
    const auto layered = New<LayeredEffectInstance>(StockEffectNames::Layered());
    layered->AddLayer(Solid({0.4f, 0, 0}).Get());
    layered->AddLayer(Solid({0, 0.6f, 0}).Get());
    layered->AddLayer(Material({0, 0, 0.2f}).Get());

    Draw(Backdrop(), layered);
    EXPECT_THAT(ColorAt(0, 0), IsColor(vec4f(0.4f, 0.6f, 0.2f, 1)));
    // The needs of the layers are combined: the material wants normals, the solids just positions.
    EXPECT_EQ(layered->RequiredVertexFormat()->Channels(), EVertexFormat::PositionNormal);
}

} // namespace
} // namespace QEL::Testing
