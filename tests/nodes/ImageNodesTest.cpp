/*
 * Draws images and symbols into a 320 by 240 picture and compares what appears with the pixels
 * that went in. Helpers turn a pixel pattern into a texture, an image source or an outlined image;
 * the tests put it on a node, draw a world that holds the node and cut the expected place out of
 * the picture. World boxes are checked beside the pixels, since a tree files nodes by them.
 * Changes reach a node through its setters or through change packets, which are applied directly
 * or in a batch by an object manager. World y rises from the picture's bottom, while its rows
 * count from the top.
 */
#include <qel/nodes/images/ImageNode.h>
#include <qel/nodes/images/ImageNode2.h>
#include <qel/nodes/symbols/SymbolNode.h>
#include <qel/platform/devices/buffers/BufferViews.h>
#include <qel/platform/devices/effects/EffectCache.h>
#include <qel/platform/devices/effects/stock/SolidEffectInstance.h>
#include <qel/platform/devices/effects/stock/StockEffectNames.h>
#include <qel/platform/devices/effects/stock/SymbolSetEffectInstance.h>
#include <qel/platform/devices/images/ImageHandler.h>
#include <qel/platform/devices/images/Pixels.h>
#include <qel/platform/devices/system/Sys.h>
#include <qel/platform/devices/textures/AAtlas.h>
#include <qel/platform/devices/textures/TextureCache.h>
#include <qel/platform/devices/textures/TextureInstance.h>
#include <qel/platform/objects/models/curves/Polyline.h>
#include <qel/platform/objects/models/surfaces/BoundedPlane.h>
#include <qel/toolkit/changes/StandardObjectManager.h>
#include <qel/toolkit/worlds/BSPWorld.h>
#include <support/Geometry.h>
#include <support/Pictures.h>
#include <support/Realized.h>
#include <support/TemporaryFolder.h>
#include <support/WorldTest.h>

namespace QEL::Testing {
namespace {

using namespace Graphics;
using testing::ElementsAre;
using testing::HasSubstr;

// The pattern is formed in a format without alpha and then converted, which gives four bytes per
// pixel in the order blue, green, red, alpha. The colour test relies on that layout.
PixelImage OpaquePattern(int width, int height) {
    return ConvertedImage(PatternImage(width, height, EFormat::B8G8R8X8), EFormat::B8G8R8A8);
}

// The corner `from` counts rows from the top of the image. The part keeps the image's format, so
// it can be compared with the original directly.
PixelImage Crop(const PixelImage& image, const vec2i& from, const vec2i& size) {
    PixelImage part(size.x, size.y, 1, image.format);
    CopyPixels(image, from, size, part, {});
    return part;
}

// Size and pixels are copied separately, so a caller can afterwards change one without the other;
// the test of broken images does so with the height.
AutoPtr<ImageSource> SourceOf(const PixelImage& image) {
    const auto source = Make<ImageSource>();
    source->width = image.width;
    source->height = image.height;
    for (const std::byte byte : image.bytes)
        source->pixels.push_back(std::uint8_t(byte));
    return source;
}

// The outline is a Polyline<double> handed over as a plain curve. A test that moves the corners
// later casts it back to that type, so the two must change together. The source may be null.
AutoPtr<Image<double>> Within(const ListOfPoints3D<double>& corners, const AutoPtr<ImageSource>& source) {
    const auto outline = Make<Polyline<double>>(corners, true);
    outline->Fillable(true);
    return Make<Image<double>>(AutoPtr<Curve<double>>(outline), source);
}

/// The view shows x from 0 to kWidth, and y from 0 up to kHeight.
class ImageNodes : public WorldTest {
public:
    static constexpr int kWidth = 320;
    static constexpr int kHeight = 240;

    ImageNodes() : WorldTest(kWidth, kHeight) {
        // Eye and target share the middle (160, 120), so a view of 320 by 240 units starts at 0 on
        // both axes and one unit covers one pixel.
        UseCamera(OrthoCamera(kWidth, kHeight,
                              {.eye = {kWidth / 2, kHeight / 2, -10}, .target = {kWidth / 2, kHeight / 2, 0}}));
    }

    // The texture keeps the size of the image unless a resize method is given; Pad lets a test use
    // sizes that are no powers of two.
    AutoPtr<ASimpleTexture> TextureOf(const PixelImage& image, EResizeMethod resize = EResizeMethod::None) const {
        AutoPtr<ASimpleTexture> texture;
        Device().Textures().Acquire({.width = image.width, .height = image.height}, image.bytes.data(), resize,
                                    texture);
        return texture;
    }

    void ExpectShown(ARenderNode& node, const PixelImage& image, const vec2i& lowerLeft) {
        const PixelImage picture = Draw(*ListWorldOf({&node}));
        // World y counts up and picture rows count down, so the top row is the height less the
        // image's upper edge: an image 16 high at y 60 starts at row 240 - 60 - 16 = 164.
        const vec2i topLeft(lowerLeft.x, kHeight - lowerLeft.y - image.height);
        EXPECT_EQ(CountDifferences(Crop(picture, topLeft, {image.width, image.height}), image), 0);
    }
};

TEST_F(ImageNodes, ATextureShowsTexelForPixelAlsoWhenPadded) {
    const PixelImage image = OpaquePattern(256, 128);
    const auto node = Make<ImageNode>(vec3f(10, 20, 0), TextureOf(image).Get());
    EXPECT_TRUE(Near(node->WorldBox(), {{10, 20, 0}, {266, 148, 0}}));
    ExpectShown(*node, image, {10, 20});

    const PixelImage odd = OpaquePattern(300, 200);
    const auto padded = Make<ImageNode>(vec3f(3, 4, 0), TextureOf(odd, EResizeMethod::Pad).Get());
    ExpectShown(*padded, odd, {3, 4});

    const auto* effect = InterfaceCast<SolidEffectInstance>(Realized(Context(), *padded).Item().EffectInst());
    // The 300 by 200 image sits in a texture of 512 by 256, so the texture transform must shrink
    // the coordinates to 300 / 512 = 0.5859375 and 200 / 256 = 0.78125. Without it the padding
    // would show.
    EXPECT_TRUE(Near(effect->Texture()->EffectiveTransform(), mat4f::Scaling({0.5859375f, 0.78125f, 1})));
    // A node without a texture has nothing to draw and gives no geometry.
    EXPECT_EQ(Realized(Context(), *Make<ImageNode>()).Item().RenderGeometry(), nullptr);
}

TEST_F(ImageNodes, AnImageModelShowsItsPixelsOrItsFileWhereItLies) {
    const PixelImage image = OpaquePattern(32, 16);
    const auto rectangleAt = [](const vec3f& corner, const AutoPtr<ImageSource>& source) {
        return Make<Image<float>>(
            AutoPtr<Surface<float>>(Make<BoundedPlane<float>>(corner, vec3f(32, 0, 0), vec3f(0, 16, 0))), source);
    };

    const auto node = Make<ImageNode2<float>>(rectangleAt({50, 60, 0}, SourceOf(image)));
    ExpectShown(*node, image, {50, 60});

    const TemporaryFolder folder;
    // This source carries only a file name, neither size nor pixels, so what is drawn has to come
    // from the PNG.
    const auto file = Make<ImageSource>();
    file->name = Intern(folder.Path("picture.png"));
    ASSERT_TRUE(Sys::ImageHandler().SavePNG(image, file->name->View()));

    // The node starts with a rectangle elsewhere and no source. The new model must replace both,
    // and the box must follow: 200 + 32 = 232 and 7 + 16 = 23.
    const auto replaced = Make<ImageNode2<float>>(rectangleAt({50, 60, 0}, nullptr));
    replaced->Model(rectangleAt({200, 7, 0}, file).Get());
    EXPECT_TRUE(Near(replaced->WorldBox(), {{200, 7, 0}, {232, 23, 0}}));
    ExpectShown(*replaced, image, {200, 7});
}

// The matrix carries the origin that the image had when it was formed; an image moved in place and handed in again
// moves from there.
TEST_F(ImageNodes, AnImageMovedInPlaceAndHandedInAgainLiesWhereItNowIs) {
    const auto image = Within({{10, 10, 0}, {30, 10, 0}, {30, 20, 0}, {10, 20, 0}}, SourceOf(OpaquePattern(4, 4)));
    const auto node = Make<ImageNode2<double>>(image.Get());
    node->WorldMatrix(MovedBy({0, 0, 7}).Get());
    EXPECT_TRUE(Near(node->WorldBox(), {{10, 10, 7}, {30, 20, 7}}));

    // Moving the points does not go through the node; handing in the same image again is what
    // tells it. A setter that ignored a pointer it already holds would leave the old box. The
    // shift of 7 in z belongs to the node's matrix and must survive.
    static_cast<Polyline<double>*>(image->Outline())->Points({{50, 40, 0}, {90, 40, 0}, {90, 60, 0}, {50, 60, 0}});
    node->Model(image.Get());
    EXPECT_TRUE(Near(node->WorldBox(), {{50, 40, 7}, {90, 60, 7}}));
}

// A tree files a node by its box, and takes it out by its old box when a packet brings a new model: an image given
// one that lies in the view, where its old one did not, is drawn there.
TEST_F(ImageNodes, AnImageTakesANewModelThroughItsPacketWhereverTheTreeFiledItBefore) {
    const PixelImage image = OpaquePattern(32, 16);
    const auto rectangleAt = [&](const vec3f& corner) {
        return Make<Image<float>>(
            AutoPtr<Surface<float>>(Make<BoundedPlane<float>>(corner, vec3f(32, 0, 0), vec3f(0, 16, 0))),
            SourceOf(image));
    };
    // From x -400 to -368 the image lies wholly outside the view, which starts at 0.
    const auto node = Make<ImageNode2<float>>(rectangleAt({-400, 60, 0}));
    StandardObjectManager manager(BSPWorldOf({node.Get(), Make<ImageNode2<float>>(rectangleAt({5, 5, 0})).Get()}));
    // Drawing once before the change lets the node go through a frame at its old place.
    Draw(*manager.World());

    const auto packet = node->NewChangePacket();
    dynamic_cast<ImageChangePacket<float>&>(*packet).NewModel(rectangleAt({200, 7, 0}).Get());
    packet->SetFlags(ChangeFlags::Model);
    manager.ChangeNode(packet);
    // The queued packet takes effect here, so the second picture must be drawn after this call.
    manager.SyncChanges();

    const PixelImage picture = Draw(*manager.World());
    // The image's upper edge is at y 7 + 16 = 23, hence the top row 240 - 23 = 217.
    EXPECT_EQ(CountDifferences(Crop(picture, {200, kHeight - 23}, {32, 16}), image), 0);
    EXPECT_TRUE(Near(node->WorldBox(), {{200, 7, 0}, {232, 23, 0}}));
}

TEST_F(ImageNodes, AnImageIsMultipliedByItsEffectsColourOrReplacesIt) {
    const PixelImage image = OpaquePattern(32, 16);
    PixelImage redPart = image;
    // Multiplying by red leaves the red and alpha bytes as they are and clears the first two of
    // each four, so the expected picture can be made without any blending arithmetic.
    for (std::size_t pixel = 0; pixel < redPart.bytes.size(); pixel += 4)
        redPart.bytes[pixel] = redPart.bytes[pixel + 1] = std::byte{0}; // blue and green

    // The two flags are set as opposites: the first pass expects the product with the effect's
    // red, the second the untouched image in spite of that effect.
    for (const bool modulates : {true, false}) {
        const auto source = SourceOf(image);
        source->modulate = modulates;
        source->replace = !modulates;
        const auto node = Make<ImageNode2<float>>(Make<Image<float>>(
            AutoPtr<Surface<float>>(Make<BoundedPlane<float>>(vec3f(50, 60, 0), vec3f(32, 0, 0), vec3f(0, 16, 0))),
            source));
        node->EffectInst(Solid(kRed).Get());
        ExpectShown(*node, modulates ? redPart : image, {50, 60});
    }
}

TEST_F(ImageNodes, APictureStretchedOverARectangleEndsAtItsOwnEdges) {
    // Two rows, red over blue, four times their size: the filter blends them at the middle, never at the ends.
    PixelImage image = FilledImage(1, 2, kRed);
    CopyPixels(FilledImage(1, 1, kBlue), {}, {1, 1}, image, {0, 1});
    const auto node = Make<ImageNode2<float>>(Make<Image<float>>(
        AutoPtr<Surface<float>>(Make<BoundedPlane<float>>(vec3f(40, 40, 0), vec3f(8, 0, 0), vec3f(0, 8, 0))),
        SourceOf(image)));

    const PixelImage picture = Draw(*ListWorldOf({node}));
    // Stretched to 8 rows, the two texels have their centres 2 and 6 rows from the top. The two
    // outer rows at each end lie beyond those centres, so they must be pure: 8 * 2 = 16 pixels. A
    // filter that wrapped round would mix in the other colour.
    EXPECT_EQ(CountPixels(Crop(picture, {40, kHeight - 48}, {8, 2}), kRed), 16) << "the top";
    EXPECT_EQ(CountPixels(Crop(picture, {40, kHeight - 42}, {8, 2}), kBlue), 16) << "the bottom";
}

TEST_F(ImageNodes, AConcaveOutlineFillsItsExactArea) {
    const auto red = SourceOf(FilledImage(2, 2, kRed));
    const auto node = Make<ImageNode2<double>>(
        Within({{10, 10, 0}, {10, 70, 0}, {30, 70, 0}, {30, 30, 0}, {90, 30, 0}, {90, 10, 0}}, red));

    // The L consists of an upright of 20 by 60 and a foot of 60 by 20. A fill that ignored the
    // notch would count more.
    EXPECT_EQ(CountPixels(Draw(*ListWorldOf({node})), kRed), 20 * 60 + 60 * 20);
    // Six corners make 6 - 2 = 4 triangles, hence 12 indices.
    EXPECT_EQ(Realized(Context(), *node).Mesh().IndexBuffer()->IndexCount(), 3 * 6 - 6);

    // The plane keeps x - 30 >= 0, which cuts off the upright and leaves the foot from x 30 to 90.
    // The node has already been drawn without planes, so they must work on a mesh that exists.
    node->ClippingPlanes(new XPlaneSet<float>{{1, 0, 0, -30}});
    EXPECT_EQ(CountPixels(Draw(*ListWorldOf({node})), kRed), 60 * 20) << "planes that come after the first frame";
}

TEST_F(ImageNodes, BrokenImagesDrawNothingAndAreReported) {
    const auto node = Make<ImageNode2<double>>();
    // One node serves all the cases, so each new model must also clear away what the one before it
    // left behind.
    const auto primitivesOf = [&](const AutoPtr<Image<double>>& image) {
        node->Model(image.Get());
        Draw(*ListWorldOf({node}));
        return Realized(Context(), *node).Mesh().PrimitiveCount();
    };

    EXPECT_EQ(primitivesOf(nullptr), 0);
    EXPECT_EQ(primitivesOf(Make<Image<double>>()), 0);
    EXPECT_EQ(primitivesOf(Within({{1, 1, 0}, {5, 1, 0}}, nullptr)), 0);
    // Three corners on one line enclose no area, so having enough corners is not sufficient. Four
    // models draw nothing in all, but only two warnings are expected.
    EXPECT_EQ(primitivesOf(Within({{1, 1, 0}, {5, 1, 0}, {9, 1, 0}}, nullptr)), 0);
    EXPECT_THAT(Warnings(), ElementsAre("Triangulate Failed!", "Triangulate Failed!"));

    const auto cutShort = SourceOf(FilledImage(2, 2, kRed));
    // The source now claims 4000 rows but holds the pixels of 2. The size must be checked against
    // the pixels before they are read, and no texture may result.
    cutShort->height = 4000;
    EXPECT_FALSE(AcquireImageTexture(Device(), *cutShort));
    EXPECT_THAT(TakeErrors(), ElementsAre(HasSubstr("fewer pixels")));
}

TEST_F(ImageNodes, ASymbolShowsItsCellOfTheAtlasAndFollowsItsPacket) {
    const PixelImage image = OpaquePattern(256, 128);
    const auto texture = TextureOf(image);
    // Cells of 32 by 16 divide the 256 by 128 texture into 8 columns and 8 rows; the 24 charts
    // fill the first three rows.
    const auto atlas = Make<UniformAtlas>(texture.Get(), vec2i(32, 16), 0);
    for (int i = 0; i < 24; ++i)
        atlas->AddChart(nullptr);
    texture->Atlas(atlas);
    constexpr int kCell = 18;
    // Cell 18 is 2 * 8 + 2, so it lies in column 2 of row 2, at (64, 32).
    ASSERT_EQ(atlas->ChartAt(kCell)->origin, vec2i(64, 32));

    const auto effect = NewEffectInstance<SymbolSetEffectInstance>(&Device(), StockEffectNames::SymbolSet());
    effect->Texture(Make<TextureInstance>(texture).Get());
    effect->SymbolSize({32, 16});

    const auto node = Make<SymbolNode>(ASymbol{.mID = 0, .mPosition = {40, 40, 0}}, effect.Get());
    // The position is the centre of the symbol: (40, 40) less half of 32 by 16 gives the lower
    // left corner (24, 32).
    ExpectShown(*node, Crop(image, {}, {32, 16}), {24, 32});

    const auto packet = StaticCast<SymbolChangePacket>(MovePacket(*node, mat4f::Translation({10, 0, 0})));
    const auto later = StaticCast<SymbolChangePacket>(PacketOf(*node, ChangeFlags::Model));
    later->NewSymbol({.mID = kCell, .mPosition = {90, 50, 0}});
    // The move and the new symbol are merged and reach the node in one update; neither may
    // displace the other.
    packet->MergeChanges(*later);
    packet->UpdateNode();

    // The new position 90 plus the move of 10 gives x 100. The box is a single point because the
    // symbol's size comes from the effect and does not enter it.
    EXPECT_TRUE(Near(node->WorldBox(), {{100, 50, 0}, {100, 50, 0}}));
    ExpectShown(*node, Crop(image, {64, 32}, {32, 16}), {84, 42});

    const Realized quad(Context(), *node);
    const ChannelReader<vec2f> cell(quad.Mesh().VertexBuffer(), TexCoordUsage(1));
    // Opposite corners of cell 18 in texture coordinates: 64 / 256 and 32 / 128 are 0.25, 96 / 256
    // and 48 / 128 are 0.375.
    EXPECT_EQ(cell[0], vec2f(0.25f, 0.25f));
    EXPECT_EQ(cell[2], vec2f(0.375f, 0.375f));
    // An unrelated symbol must share this index buffer.
    EXPECT_EQ(quad.Mesh().IndexBuffer(), Realized(Context(), *Make<SymbolNode>(ASymbol())).Mesh().IndexBuffer());

    const PixelImage green = FilledImage(256, 128, kGreen);
    const auto greenTexture = TextureOf(green);
    // Both textures use one atlas, so the symbol's cell stays valid when only the effect changes.
    // The place must stay too, and only the colour differ.
    greenTexture->Atlas(atlas);
    const auto recoloured = NewEffectInstance<SymbolSetEffectInstance>(&Device(), StockEffectNames::SymbolSet());
    recoloured->Texture(Make<TextureInstance>(greenTexture).Get());
    recoloured->SymbolSize({32, 16});
    const auto edit = StaticCast<SymbolChangePacket>(PacketOf(*node, ChangeFlags::Effect));
    edit->NewEffect(recoloured.Get());
    edit->UpdateNode();
    ExpectShown(*node, Crop(green, {64, 32}, {32, 16}), {84, 42});
}

// Taken out and put back in one batch, the symbol never leaves: the new symbol asked for meanwhile must be the one it
// shows, not an empty one.
TEST(SymbolPacket, ASymbolTakenOutAndPutBackInOneBatchTakesTheSymbolAskedForMeanwhile) {
    const auto world = Make<BSPWorld>();
    const auto node = Make<SymbolNode>(ASymbol{.mID = 3, .mPosition = {40, 40, 0}});
    world->Add(node.Get());
    StandardObjectManager manager(world);

    manager.RemoveNode(node);
    const auto change = StaticCast<SymbolChangePacket>(PacketOf(*node, ChangeFlags::Model));
    change->NewSymbol({.mID = 5, .mPosition = {90, 50, 0}});
    // The change is queued between the removal and the return of the same node, and nothing is
    // applied until SyncChanges. The order of these calls is the case under test.
    manager.ChangeNode(change);
    manager.AddNode(node);
    manager.SyncChanges();

    EXPECT_EQ(world->Count(), 1);
    EXPECT_TRUE(Near(node->WorldBox(), {{90, 50, 0}, {90, 50, 0}}));
}

} // namespace
} // namespace QEL::Testing
