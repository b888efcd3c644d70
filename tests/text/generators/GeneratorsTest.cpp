/*
 * Checks what is drawn for a text, from atlas bitmaps, from outlines with smoothed curves, or from
 * strokes. Most of the picture tests lay out a node, draw it into a square picture whose middle is
 * the world's origin, and compare it with the same glyphs rastered by FreeType, or with the
 * measured box of the text. Other tests look at the render items themselves: how many there are,
 * their vertices, the effect and the instance they use. A few call the generators directly with an
 * engine that refuses or substitutes, to see that failure is reported and not drawn over.
 */
#include <qel/platform/devices/effects/EffectCache.h>
#include <qel/platform/devices/meshes/RenderItem.h>
#include <qel/platform/devices/states/StateSetter.h>
#include <qel/platform/fonts/freetype/FontCatalog.h>
#include <qel/platform/objects/math/XPlaneSet.h>
#include <qel/platform/objects/memory/ResourceCache.h>
#include <qel/platform/objects/support/ScopeGuard.h>
#include <qel/text/fonts/FontEngine.h>
#include <qel/text/generators/GlyphGenerators.h>
#include <qel/text/generators/RenderableGeneratorFacade.h>
#include <qel/text/generators/TextEffect.h>
#include <qel/text/metrics/TrueTypeTextRunMetrics.h>
#include <qel/text/styles/TextGlobalSetting.h>
#include <qel/text/styles/TextStyleCache.h>
#include <support/Meshes.h>
#include <support/Pictures.h>
#include <support/Realized.h>
#include <support/RunOnThreads.h>
#include <support/SquareFontDevice.h>
#include <support/TextNodeTest.h>

#include <freetype/freetype.h>

#include <limits>
#include <numeric>

namespace QEL::Text {
namespace {

using namespace testing;
using namespace Testing;
using namespace Devices;
using enum ETextRenderFlags;

class Generators : public TextNodeTest {
protected:
    // The typeface and height apply unless a test changes mStyle, which has to be done before a
    // node is made from it.
    Generators() {
        mStyle.Typeface = L"Liberation Sans";
        mStyle.Height = 40;

        // As a transparent stage would.
        StateSetter states(Device());
        states.SetBlendEnable(0, true);
        states.SourceBlend(0, EBlend::SourceAlpha);
        states.DestinationBlend(0, EBlend::InvSourceAlpha);
        states.DepthWriteEnable(false);
        states.CommitNewStates();
    }

    /// With its pen at `pen`, from the middle of the picture.
    AutoPtr<PlainTextNode> Line(const std::wstring& text, ETextRenderFlags flags, const vec2f& pen = {}) {
        const auto node = NodeOf<PlainTextNode>(text);
        // Puts the origin on the base line, where FreeType places its pen too; otherwise picture
        // and reference would differ in height.
        node->RenderFlags(flags | OriginAtBaseline);
        node->WorldMatrix(Make<SharedMatrix>(mat4f::Translation({pen, 0})).Get());
        return node;
    }

    PixelImage PictureOf(const AutoPtr<ATextNode>& node) {
        const PixelImage picture = Draw(*ListWorldOf({node}));
        // The running number keeps the pictures of one test from overwriting each other.
        DumpPicture(picture, UnitTest::GetInstance()->current_test_info()->name() + std::to_string(mPictureCount++));
        return picture;
    }

    /// White on black, by FreeType alone. Each glyph is drawn at its own pen.
    PixelImage Reference(const std::wstring& text, const std::vector<vec2f>& pens) const {
        FT_Library library = nullptr;
        FT_Face face = nullptr;
        FT_Init_FreeType(&library);
        FT_New_Face(library, FontCatalog::Match(mStyle)->path.c_str(), 0, &face);
        // FreeType counts in 64ths of a point, and at 72 dots per inch a point is a pixel, so a
        // height of 40 is passed as 2560 and comes out 40 pixels large.
        FT_Set_Char_Size(face, 0, std::lround(mStyle.Height * 64), 72, 72);

        PixelImage picture = FilledImage(kSide, kSide, kBlack);
        for (std::size_t i = 0; i < text.size(); ++i) {
            // The pen keeps its fraction of a pixel, also in 64ths. A glyph at 10.25 is rastered
            // with that offset and not moved to pixel 10.
            FT_Vector pen{std::lround(pens[i].x * 64), std::lround(pens[i].y * 64)};
            FT_Set_Transform(face, nullptr, &pen);
            // Hinting would move the outlines to the pixel grid and so change the shapes the text
            // is compared with.
            FT_Load_Char(face, text[i], FT_LOAD_RENDER | FT_LOAD_NO_HINTING);

            const FT_Bitmap& bitmap = face->glyph->bitmap;
            // The transform has already moved the glyph by its pen, so left and top are measured
            // from the origin in the middle of the picture. Top counts upwards while rows count
            // downwards, hence the subtraction.
            const vec2i corner(kSide / 2 + face->glyph->bitmap_left, kSide / 2 - face->glyph->bitmap_top);
            // Pixels without ink are skipped, because the box of one glyph may lie over the ink of
            // the one before.
            for (int y = 0; y < int(bitmap.rows); ++y)
                for (int x = 0; x < int(bitmap.width); ++x)
                    if (const float ink = bitmap.buffer[y * bitmap.pitch + x] / 255.0f; ink > 0)
                        WritePixel(picture, corner.x + x, corner.y + y, 0, {ink, ink, ink, 1});
        }
        // Releases the face along with the library.
        FT_Done_FreeType(library);
        return picture;
    }

    // Blending leaves alpha values in the target that the reference does not have. Setting them to
    // 1 leaves only the colours to be compared.
    static PixelImage Opaque(PixelImage picture) {
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x)
                WritePixel(picture, x, y, 0, {ReadPixel(picture, x, y).XYZ(), 1});
        return picture;
    }

    /// In world coordinates.
    static _Box2 InkOf(const PixelImage& picture) {
        _Box2 ink;
        // Takes the centre of each pixel whose red is above one half and turns rows, which run
        // down, into a y that runs up. Pixel (0, 0) lies half a unit inside the top left corner.
        // An empty box means that no such pixel was found.
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x)
                if (ReadPixel(picture, x, y).x > 0.5f) ink.IncludePoint({x + 0.5f - kSide / 2, kSide / 2 - y - 0.5f});
        return ink;
    }

    std::vector<LodRenderableTextRun> Generate(ATextNode& node, ETextRenderFlags flags) {
        std::vector<LodRenderableTextRun> runs;
        RenderableGeneratorFacade facade(Context());
        facade.Initialize(flags);
        // The node has to be realized before its layout is handed to the facade; the && keeps that
        // order and stops at the first failure.
        EXPECT_TRUE(node.TextRealization(Context()) && facade.GenerateRenderable(LaidOut(node), runs));
        return runs;
    }

    static const ATextRunMetrics& MetricsOf(ATextNode& node) { return *LaidOut(node).Runs().First()->Metrics(); }
    static const ATextRun& RunOf(ATextNode& node) { return *LaidOut(node).Runs().First(); }

private:
    int mPictureCount = 0;
};

TEST_F(Generators, FixedSizeGlyphsAreTheFontsOwnBitmapsAlsoAfterTheAtlasGrows) {
    mStyle.FixedSize = true;
    // The second "g" is drawn after "R" has been added to the atlas, and must still match pixel
    // for pixel.
    for (const wchar_t* text : {L"g", L"R", L"g"})
        EXPECT_EQ(CountDifferences(Opaque(PictureOf(Line(text, Antialias | FixedSize))), Reference(text, {{}})), 0);
}

TEST_F(Generators, SmoothGlyphsMatchTheFontsRasterWithinTheirEdges) {
    mStyle.Height = 58;
    const vec2f start(-60, -20);
    const auto node = Line(L"B8O", Smooth, start);
    const PixelImage picture = Opaque(PictureOf(node));

    std::vector<vec2f> pens = MetricsOf(*node).GlyphPositions();
    // The glyph positions count from the start of the run, so the node's own shift has to be added
    // for the reference.
    for (vec2f& pen : pens)
        pen += start;

    // Straight edges are not smoothed, so a pixel on one may be off by half.
    EXPECT_GT(CountPixels(picture, kWhite), 1000);
    EXPECT_EQ(CountDifferences(picture, Reference(L"B8O", pens), 0.7f), 0);
}

TEST_F(Generators, SmallGlyphsFromTheAtlasAreAntialiasedWhenAsked) {
    // Thin strokes a pixel apart, at a size that no level of the atlas has.
    mStyle.Height = 9.5f;
    const vec2f start(-40, 0);
    const auto drawn = [&](ETextRenderFlags flags) {
        const auto node = Line(L"Ta ill", flags, start);
        const PixelImage picture = Opaque(PictureOf(node));
        std::vector<vec2f> pens = MetricsOf(*node).GlyphPositions();
        for (vec2f& pen : pens)
            pen += start;
        return std::pair(picture, Reference(L"Ta ill", pens));
    };
    // Pixels that are ink in the second picture and about black in the first.
    const auto lostInk = [](const PixelImage& picture, const PixelImage& reference) {
        // Counts strokes that have vanished, not small differences in grey: a pixel is lost if it
        // is more than half ink in the reference and under 0.15 in the picture.
        int lost = 0;
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x)
                lost += ReadPixel(reference, x, y).x > 0.5f && ReadPixel(picture, x, y).x < 0.15f;
        return lost;
    };

    const auto [smooth, reference] = drawn(Antialias);
    // The number of pixels with ink in the reference. It is the measure for the limits below, and
    // the check after it rules out a comparison of empty pictures.
    const int inked = CountDifferences(reference, FilledImage(kSide, kSide, kBlack), 0.02f);
    ASSERT_GT(inked, 60);
    EXPECT_EQ(lostInk(smooth, reference), 0);
    EXPECT_EQ(CountDifferences(smooth, reference, 0.5f), 0);
    // Small deviations are allowed, but fewer than a quarter as many as there are inked pixels may
    // differ by more than 0.25.
    EXPECT_LT(CountDifferences(smooth, reference, 0.25f), inked / 4);

    // Without the flag the atlas holds the font's plain bitmaps, and the text is drawn from those.
    const PixelImage plain = drawn(None).first;
    EXPECT_GT(CountDifferences(plain, smooth, 0.1f), 20);
    // At this size the combined form also draws from the atlas, so it gives the same picture as
    // the atlas alone.
    EXPECT_EQ(CountDifferences(drawn(AtlasAndSmooth | Antialias).first, smooth), 0);
}

TEST_F(Generators, SmallSmoothGlyphsKeepEveryStrokeOnAMultisampledTarget) {
    // The effect smooths curved edges only; straight ones are the target's to smooth.
    mStyle.Height = 9.5f;
    // Four samples per pixel smooth the straight edges, which allows a tolerance of 0.25 here
    // instead of the 0.7 needed on a plain target.
    UseTargets(kSide, kSide, EFormat::B8G8R8A8, 4);
    const vec2f start(-40, 0);
    const auto node = Line(L"Ta ill", Smooth, start);
    const PixelImage picture = Opaque(PictureOf(node));
    std::vector<vec2f> pens = MetricsOf(*node).GlyphPositions();
    for (vec2f& pen : pens)
        pen += start;

    const PixelImage reference = Reference(L"Ta ill", pens);
    ASSERT_GT(CountDifferences(reference, FilledImage(kSide, kSide, kBlack), 0.02f), 60);
    EXPECT_EQ(CountDifferences(picture, reference, 0.25f), 0);
}

TEST_F(Generators, InkTurnsWithTheGlyphsAndWithTheBlock) {
    for (const ETextRenderFlags flags : {Antialias, Smooth}) {
        // Upright first and turned first: neither may take the other's font device.
        for (const auto& [escapement, rotation] :
             {vec2f(0, 0), vec2f(90, 0), vec2f(0, 0), vec2f(0, 90), vec2f(90, 90)}) {
            mStyle.Escapement = escapement;
            const auto node = NodeOf(L"I");
            node->RenderFlags(flags);
            node->GlobalEscapement(rotation);

            const _Box2 ink = InkOf(PictureOf(node));
            // An "I" is taller than it is wide. Turning either the glyph or the block by 90
            // degrees lays it down, and with both or neither it stands upright, so it lies exactly
            // when the two angles differ.
            EXPECT_EQ(ink.Width() > ink.Height(), escapement != rotation) << escapement << ' ' << rotation;
            EXPECT_TRUE(IsNear(ink.Size(), node->Extent().Size(), 2)) << escapement << ' ' << rotation;

            const ATextRunMetrics& metrics = MetricsOf(*node);
            // The metrics measure the run from its own origin, so its position in the text is
            // added before the centres are compared.
            EXPECT_TRUE(IsNear(ink.Center(), metrics.Extent().Center() + RunOf(*node).mAbsolutePosition, 1));
        }
    }
}

TEST_F(Generators, ObliqueInkLiesWithinTheMeasuredBoxAtAnyAngle) {
    // The angle is in degrees: 200 and -160 lean alike, and 300 as far to the left as 600 leans to the right.
    const _Box2 upright = NodeOf(L"I")->Extent();
    // The tangent repeats every 180 degrees: 200 and -160 both act as 20, 300 acts as -60 and 600
    // as 60.
    for (const float oblique : {15.0f, -15.0f, 200.0f, -160.0f, 300.0f, 600.0f}) {
        SCOPED_TRACE(oblique);
        mStyle.ObliqueAngle = oblique;
        const auto node = NodeOf(L"I");
        const _Box2 ink = InkOf(PictureOf(node));
        const _Box2 measured = node->Extent();
        EXPECT_GE(ink.mMin.x, measured.mMin.x - 1);
        EXPECT_LE(ink.mMax.x, measured.mMax.x + 1);

        // The box leans by the run's ascent, the ink towards the same side.
        const float lean = std::tan(oblique * kPi<float> / 180) * MetricsOf(*node).Ascent();
        EXPECT_NEAR(measured.Width() - upright.Width(), std::abs(lean), 0.01f * std::abs(lean));
        // Both factors have the sign of the lean, so their product is positive only if the ink has
        // moved to the side the angle asks for.
        EXPECT_GT((ink.Center().x - upright.Center().x) * lean, 0);
    }
}

TEST_F(Generators, ObliqueGlyphsLeanAlongTheirLineHoweverItTurnsAndStayInTheirBox) {
    // A turned line keeps its direction, its glyphs leaning within it: it covers what the unturned line does, turned.
    // Below the base line they lean the other way, and the box holds them there too.
    mStyle.ObliqueAngle = 30;
    for (const ETextRenderFlags flags : {Antialias, Smooth}) {
        _Box2 unturned;
        for (const float rotation : {0.0f, 90.0f}) {
            SCOPED_TRACE(rotation);
            const auto node = NodeOf(L"pIj");
            node->RenderFlags(flags);
            node->GlobalEscapement(rotation);
            const _Box2 ink = InkOf(PictureOf(node));
            const _Box2 measured = node->Extent();
            EXPECT_GE(ink.mMin.x, measured.mMin.x - 1);
            EXPECT_GE(ink.mMin.y, measured.mMin.y - 1);
            EXPECT_LE(ink.mMax.x, measured.mMax.x + 1);
            EXPECT_LE(ink.mMax.y, measured.mMax.y + 1);
            // The angle 0 has to come first in the loop, because the turned case is compared with
            // what is stored here.
            if (rotation == 0) unturned = ink;
            // After a quarter turn the width of the line is its height in the picture, so the two
            // are swapped before comparing.
            EXPECT_NEAR(rotation == 0 ? ink.Width() : ink.Height(), unturned.Width(), 2);
            EXPECT_NEAR(rotation == 0 ? ink.Height() : ink.Width(), unturned.Height(), 2);
        }
    }
}

TEST_F(Generators, TheBackgroundItemsOfAGeneratorShareItsEffectInstance) {
    TextureBasedRenderableGenerator generator(Context(), None);
    AutoPtr<IRenderItem> untouched;
    // Having nothing to draw counts as success, and the output is left null. A caller has to test
    // the item and not only the result.
    EXPECT_TRUE(generator.GenerateBackgroundRenderItem(untouched)) << "no rectangle";
    EXPECT_FALSE(untouched);

    const std::array<vec2f, 4> corners{{{0, 0}, {0, 1}, {1, 1}, {1, 0}}};
    const auto itemOf = [&](TextureBasedRenderableGenerator& from, const vec4f& color) {
        // Rectangles add up until they are cleared; without this the second item would hold the
        // first one's rectangle as well.
        from.ClearBackground();
        EXPECT_TRUE(from.AppendBackground(corners, color));
        AutoPtr<IRenderItem> item;
        EXPECT_TRUE(from.GenerateBackgroundRenderItem(item));
        return item;
    };
    const auto red = itemOf(generator, {1, 0, 0, 1});
    const auto blue = itemOf(generator, {0, 0, 1, 1});
    ASSERT_TRUE(red && blue);
    EXPECT_NE(red.Get(), blue.Get());
    ASSERT_TRUE(InterfaceCast<TextEffectInstance>(red->EffectInst()));
    EXPECT_EQ(red->EffectInst(), blue->EffectInst());

    TextureBasedRenderableGenerator other(Context(), None);
    const auto green = itemOf(other, {0, 1, 0, 1});
    ASSERT_TRUE(green);
    EXPECT_NE(green->EffectInst(), red->EffectInst()) << "each generator has its own";
    EXPECT_EQ(green->EffectInst()->Effect(), red->EffectInst()->Effect()) << "of the device's one background effect";
}

TEST_F(Generators, TheBackgroundFillsTheRunBehindItsText) {
    mStyle.BackgroundColor = {1, 0, 0, 1};
    for (const ETextRenderFlags flags : {Antialias, Smooth}) {
        const PixelImage picture = Opaque(PictureOf(Line(L"Hi", flags, {-20, 0})));

        // Red is the background; white, and the grey of its edges, is ink.
        _Box2 red;
        _Box2 ink;
        int filled = 0;
        for (int y = 0; y < kSide; ++y) {
            for (int x = 0; x < kSide; ++x) {
                const vec4f pixel = ReadPixel(picture, x, y);
                // Green tells ink from background: the red background has none and white ink has
                // it in full.
                if (pixel.y > 0.5f) ink.IncludePoint({float(x), float(y)});
                // This holds for pure background and for ink alike, since white over red leaves
                // red at 1. The red box is therefore the whole filled area and not just the parts
                // around the letters.
                if (pixel.x > 0.99f) red.IncludePoint({float(x), float(y)});
                filled += pixel.x > 0.99f;
            }
        }
        ASSERT_FALSE(ink.IsEmpty());
        EXPECT_GE(red.Width(), ink.Width()) << ToUnderlying(flags);
        EXPECT_GE(red.Height(), ink.Height()) << ToUnderlying(flags);
        EXPECT_TRUE(red.Contains(ink.Center()));
        // The box spans pixel indices, so 1 is added to each side: columns 3 to 7 have a width of
        // 4 but are 5 pixels.
        EXPECT_GT(filled, 0.95f * (red.Width() + 1) * (red.Height() + 1)) << ToUnderlying(flags);
    }
}

// Draws a text, then picks at the centre of each pixel and compares the two answers. Ink that
// cannot be picked counts as missed, and a pick with no ink on or directly beside the pixel counts
// as stray. Both must be zero for each way of drawing.
TEST_F(Generators, AHardwarePickAnswersWhereTheGlyphsAreDrawnAndNowhereElse) {
    mSelection.mHardwarePick = true;
    mSelection.mRegionFlags = ESelectionFlags::NearestOnly;
    // The quads of glyphs from an atlas reach well beyond their ink, and those of "j" beyond the text's box.
    for (const ETextRenderFlags flags : {Antialias, Antialias | Subpixel, Smooth}) {
        const auto node = Line(L"Pj", flags, {-20, 0});
        const PixelImage picture = Opaque(PictureOf(node));
        const auto isInked = [&](int x, int y) {
            // The neighbours of border pixels are asked for as well, so coordinates outside the
            // picture have to count as empty.
            return x >= 0 && y >= 0 && x < kSide && y < kSide && ReadPixel(picture, x, y).XYZ() != vec3f();
        };

        const auto world = ListWorldOf({node});
        mSelection.mRerenderPickBuffer = true;
        int inked = 0, missed = 0, stray = 0;
        for (int y = 0; y < kSide; ++y) {
            for (int x = 0; x < kSide; ++x) {
                const vec3f point(x + 0.5f - kSide / 2, kSide / 2 - y - 0.5f, 0);
                const bool isPicked = !PickedNodes(*world, *RegionAt(point, 0.5f)).empty();
                // The pick buffer is rendered for the first pixel only and then read again. The
                // view does not change within the loop, and rendering it anew for each pixel would
                // take very long.
                mSelection.mRerenderPickBuffer = false;
                inked += isInked(x, y);
                missed += isInked(x, y) && !isPicked;
                // A coverage too faint to show may still be drawn, beside the ink.
                stray += isPicked && !isInked(x, y) && !isInked(x - 1, y) && !isInked(x + 1, y) && !isInked(x, y - 1) &&
                         !isInked(x, y + 1);
            }
        }
        // Zero misses would mean nothing if hardly any ink had been drawn.
        EXPECT_GT(inked, 200) << ToUnderlying(flags);
        EXPECT_EQ(missed, 0) << ToUnderlying(flags);
        EXPECT_EQ(stray, 0) << ToUnderlying(flags);
    }
}

TEST_F(Generators, AHardwarePickDrawsWholeWhatFollowsATextInItsPicture) {
    mSelection.mHardwarePick = true;
    mSelection.mRegionFlags = ESelectionFlags::NearestOnly;
    // Drawn after the glyphs, whose page would otherwise cut the quad by the alpha of the texels its vertices meet.
    const auto quad = Testing::NodeOf(QuadMesh({10, -40}, {50, -10}), Solid(kRed));
    const auto world = ListWorldOf(Graphics::ListOfNodes{Line(L"Pj", Antialias, {-20, 0}), quad});
    // One unit inside two opposite corners of the quad, and its middle. A quad cut by a glyph's
    // alpha would fail at some of these.
    for (const vec3f& point : {vec3f(11, -39, 0), vec3f(30, -25, 0), vec3f(49, -11, 0)}) {
        mSelection.mRerenderPickBuffer = true;
        EXPECT_THAT(PickedNodes(*world, *RegionAt(point, 0.5f)), ElementsAre(quad.Get())) << point.x;
    }
}

TEST_F(Generators, ZoomingSwitchesFromTheAtlasToOutlines) {
    const auto node = Line(L"a", AtlasAndSmooth);
    const auto limit = [](int pixels) { return Field(&RenderableTextRun::levelLimit, pixels); };
    // One run with two forms: the atlas serves up to 64 pixels and outlines take over up to 10000.
    // Asking for Smooth as well leaves only the outlines.
    EXPECT_THAT(Generate(*node, AtlasAndSmooth), ElementsAre(ElementsAre(limit(64), limit(10000))));
    EXPECT_THAT(Generate(*node, AtlasAndSmooth | Smooth), ElementsAre(ElementsAre(limit(10000))));

    // Text sized in pixels has one size on screen: its outlines would never be drawn, so they are not kept.
    mStyle.FixedSize = true;
    const auto fixed = Line(L"a", AtlasAndSmooth | FixedSize);
    const auto forms = Generate(*fixed, AtlasAndSmooth | FixedSize);
    ASSERT_THAT(forms, ElementsAre(ElementsAre(limit(10000))));
    EXPECT_EQ(forms[0][0].items.at(0)->EffectInst()->Name(), "Text_TextureBased"_id);
    mStyle.FixedSize = false;

    // A height of 40 covers 40 pixels in this view, below the limit of 64. The camera set next
    // shows half as much in each direction, which makes the text 80 pixels high and selects the
    // outlines.
    EXPECT_EQ(Realized(Context(), *node).Item().EffectInst()->Name(), "Text_TextureBased"_id);
    UseCamera(OrthoCamera(kSide / 2, kSide / 2));
    EXPECT_EQ(Realized(Context(), *node).Item().EffectInst()->Name(), "Text_ShaderBased"_id);
}

TEST_F(Generators, AMissingCharacterStillDrawsAfterIdleGlyphsAreFreed) {
    // With substitution off, no other face may supply the character, so the face has to draw its
    // own glyph for characters it lacks.
    TextGlobalSetting::Instance().SubstitutionFlags = ESubstitutionFlags::None;
    const auto picture = [&] { return Opaque(PictureOf(Line(L"\u4E2D", Smooth, {-20, -20}))); };
    const PixelImage before = picture();
    ASSERT_GT(CountPixels(before, kWhite), 50) << "the face's stand-in";

    for (int frame = 0; frame <= AResourceCache::kDefaultAgeLimit; ++frame)
        Devices::Sys::AdvanceFrameStamp();
    // The glyph has not been used for longer than the age limit, so this crawl may free it. The
    // picture drawn afterwards has to come out the same.
    TextSystem::Engine()->FreeCrawl(100);
    EXPECT_EQ(CountDifferences(picture(), before), 0);
}

TEST_F(Generators, AFormThatDrawsNothingHasNoLimitWithWhichToDisplaceAnother) {
    UseStrokeFont();
    const auto limit = [](int pixels) { return Field(&RenderableTextRun::levelLimit, pixels); };
    // A limit of 0 means that no size on screen selects this form, so an empty one cannot take the
    // place of a form that draws.
    EXPECT_THAT(Generate(*Line(L"z", None), None), ElementsAre(ElementsAre(limit(0))));
}

TEST_F(Generators, AnEffectMayBeActivatedBeforeItHasAVariant) {
    const auto effect = Make<TextEffect>(Device(), ETextEffectType::Subpixel);
    effect->Activate(Context(), true);
    EXPECT_EQ(effect->GetPassCount(Context()), 0u);
    // There are no passes, so even index 0 is out of range; the call has to do nothing rather than
    // reach for a variant.
    effect->ActivatePass(Context(), 0);
    effect->Terminate();
}

TEST_F(Generators, EachAtlasPageIsOneItemAndBothSidesDoubleIt) {
    const Realized alphabet(Context(), *Line(L"ABCDEFGHIJKLM NOPQRSTUVWXYZ", DoubleSided));
    // Several pages are needed for the test to mean anything, as each one becomes an item.
    ASSERT_GT(alphabet.ItemCount(), 1);

    int vertexCount = 0;
    for (int item = 0; item < alphabet.ItemCount(); ++item)
        vertexCount += alphabet.Mesh(item).VertexCount();
    // A glyph is two triangles, 6 vertices, and both sides make 12. The space adds none, so 26
    // letters give 312.
    EXPECT_EQ(vertexCount, 26 * 12);
}

TEST_F(Generators, ALongRunIsDrawnByItemsOfBoundedSizeThatHoldAllItsGlyphs) {
    constexpr std::size_t kMost = AGlyphRenderableGenerator::kMostVerticesPerItem;
    const auto vertexCounts = [&](const std::wstring& text, ETextRenderFlags flags) {
        const Realized line(Context(), *Line(text, flags));
        std::vector<std::size_t> counts;
        for (int item = 0; item < line.ItemCount(); ++item)
            counts.push_back(std::size_t(line.Mesh(item).VertexCount()));
        return counts;
    };
    for (const ETextRenderFlags flags : {Smooth, Antialias}) {
        const std::size_t perGlyph = vertexCounts(L"W", flags).at(0);
        // Just more glyphs than two items can hold. Were the limit 600 and a glyph 6 vertices,
        // this would give 201 glyphs with 1206 vertices, and so three items.
        const std::size_t glyphs = 2 * kMost / perGlyph + 1;
        const std::vector<std::size_t> counts = vertexCounts(std::wstring(glyphs, L'W'), flags);
        EXPECT_THAT(counts, AllOf(SizeIs(3), Each(Le(kMost)))) << int(flags);
        // The sum shows that no glyph is dropped or drawn twice where one item ends and the next
        // begins.
        EXPECT_EQ(std::accumulate(counts.begin(), counts.end(), std::size_t(0)), glyphs * perGlyph) << int(flags);
    }
}

TEST_F(Generators, TheGlyphThatOpensASecondPageMakesASecondItem) {
    ObjModel::Factory().AddObject("FreeTypeFontDevice"_id, Make<SquareFontDevice>());
    const ScopeGuard remove([] { ObjModel::Factory().RemoveObject("FreeTypeFontDevice"_id); });

    // A page holds 16 glyphs of 64 pixels with their gutters, and the default character is the first.
    const auto vertexCounts = [&](const wchar_t* text) {
        const Realized line(Context(), *Line(text, Antialias));
        std::vector<int> counts;
        for (int item = 0; item < line.ItemCount(); ++item)
            counts.push_back(line.Mesh(item).VertexCount());
        return counts;
    };
    // These three checks build on each other. Fifteen letters and the default character fill the
    // first page, "P" then opens the second, and "OP" needs one item from each page. In another
    // order the letters would land on other pages.
    EXPECT_THAT(vertexCounts(L"ABCDEFGHIJKLMNO"), ElementsAre(15 * 6));
    EXPECT_THAT(vertexCounts(L"P"), ElementsAre(6));
    EXPECT_THAT(vertexCounts(L"OP"), ElementsAre(6, 6));
}

TEST_F(Generators, ThreadsRealizeTextAtOnceAsOneThreadWould) {
    constexpr int kThreads = 4;
    const auto lines = [&] {
        Graphics::ListOfNodes nodes;
        const ETextRenderFlags kinds[] = {Antialias, Smooth, AtlasAndSmooth, Subpixel};
        for (int i = 0; i < kThreads; ++i) {
            mStyle.Height = 12.0f + 3 * i;
            // The heights are 12, 15, 18 and 21 and the lines stand 25 units apart, so each thread
            // asks for glyphs of its own size and the lines do not overlap in the picture.
            nodes.emplace_back(Line(L"Threads" + std::to_wstring(i), kinds[i], {-60, 40 - 25.0f * i}));
        }
        return nodes;
    };

    const Graphics::ListOfNodes together = lines();
    std::vector<AutoPtr<ADrawContext>> contexts;
    // Every thread gets its own context with its own clone of the device, as these hold state that
    // changes while drawing. What the threads share is the text system and its caches.
    for (int i = 0; i < kThreads; ++i)
        contexts.emplace_back(Context().Clone())->VirtualDevice(Device().AcquireClone().Get());
    RunOnThreads(kThreads, [&](int i) {
        EXPECT_GT(Realized(*contexts[i], *together[i]).ItemCount(), 0);
        // The thread that used the clone gives it back once its text is realized.
        Device().ReleaseClone(*contexts[i]->VirtualDevice());
    });
    const PixelImage parallel = Draw(*ListWorldOf(together));
    DumpPicture(parallel, "ThreadsRealizeTextAtOnce");

    // Starts the text system afresh, so that the second picture is made from empty caches by a
    // single thread and not from what the four threads left behind.
    TextSystem::ShutDown();
    TextSystem::Initialize(&Device());
    EXPECT_GT(CountPixels(parallel, kWhite), 200);
    // No tolerance: the order in which threads fill the atlas must not show in a single pixel.
    EXPECT_EQ(MaxDifference(Draw(*ListWorldOf(lines())), parallel), 0);
}

// Draws the same text twice, first with dual source blending in one pass and then without it in
// two, and compares the pictures.
TEST_F(Generators, SubpixelTextIsTheSameInOnePassAndInTwo) {
    mStyle.FixedSize = true;
    mStyle.Color = {0.9f, 0.4f, 0.1f, 0.8f};
    const auto drawn = [&](unsigned passCount) {
        const Realized text(Context(), *Line(L"Wave", Subpixel | FixedSize, {-50, 0}));
        const RenderStates before = Device().CurrentStates();
        Clear({0.2f, 0.6f, 0.8f, 1});
        Context().WorldMatrix(mat4f::Translation({-50, 0, 0}));
        text.Item().Draw(Context(), true);
        // Subpixel text needs a blend state of its own, and drawing has to put the previous one
        // back for whatever comes next.
        EXPECT_EQ(Device().CurrentStates().blend, before.blend);

        unsigned passes = 0;
        // Goes through the passes with a counter in place of a draw call, to make sure that the
        // intended variant was used.
        text.Item().EffectInst()->DrawPasses(Context(), [&] { ++passes; });
        EXPECT_EQ(passes, passCount);
        return Opaque(Picture());
    };

    const PixelImage onePass = drawn(1);
    const_cast<ADeviceCaps&>(Device().Caps()).supportsDualSourceBlending = false;
    // The effect already made relies on the capability just switched off. Without removing it the
    // next text would use it again and draw in one pass.
    Device().Effects().Remove("Text_ClearType"_id);
    // Two blends round twice, so the channels may be off by up to two steps of 255.
    EXPECT_EQ(CountDifferences(onePass, drawn(2), 2.5f / 255), 0);
    // The text colour at alpha 0.8 over the cleared background: red is 0.9 * 0.8 + 0.2 * 0.2 =
    // 0.76, and green and blue come to 0.44 and 0.24 in the same way.
    EXPECT_GT(CountPixels(onePass, {0.76f, 0.44f, 0.24f, 1}), 100);
}

TEST_F(Generators, ClippingPlanesCutTheText) {
    const Realized text(Context(), *Line(L"HH", Smooth));
    auto& effect = *InterfaceCast<TextEffectInstance>(text.Item().EffectInst());
    effect.UseDrawOrderZ(true);
    effect.Opacity(1.5f);
    // Opacity is limited to 1, so the 1.5 set above does not persist.
    EXPECT_EQ(effect.Opacity(), 1);

    // A disabled plane, which would keep nothing, neither clips nor asks for clipping.
    const auto planes = Make<XPlaneSet<float>>();
    planes->Add(Plane<float>(1, 0, 0, -1000), false);
    Context().ClippingPlanes(planes.Get());
    EXPECT_EQ(effect.ComputeSpecializationKey(&Context()), 0x10u);
    planes->Add(Plane<float>(-1, 0, 0, 20));
    // The enabled plane adds the bit 0x20 to the key, which the disabled one did not. It keeps
    // points with -x + 20 >= 0, so the ink has to end at x = 20.
    EXPECT_EQ(effect.ComputeSpecializationKey(&Context()), 0x30u);

    Context().WorldMatrix(mat4f());
    text.Item().Draw(Context(), true);
    EXPECT_NEAR(InkOf(Picture()).mMax.x, 20, 1);
}

// Two texts share one effect, but the values they draw with live in nested instances, one for each
// text and variant. The test follows those values through several frames to see when they are
// copied and when they are left alone.
TEST_F(Generators, EachTextInstanceDrawsThroughNestedInstancesOfItsOwn) {
    mStyle.Color = kRed;
    const Realized red(Context(), *Line(L"HH", Smooth));
    mStyle.Color = kBlue;
    const Realized blue(Context(), *Line(L"HH", Smooth));
    auto& redEffect = *InterfaceCast<TextEffectInstance>(red.Item().EffectInst());
    auto& blueEffect = *InterfaceCast<TextEffectInstance>(blue.Item().EffectInst());
    ASSERT_EQ(redEffect.Effect(), blueEffect.Effect());

    // Red above, blue below, in one frame.
    const auto frame = [&](const std::vector<const Realized*>& texts) {
        Clear();
        for (std::size_t i = 0; i < texts.size(); ++i) {
            // The first text stands at y = 10 and the second at -40, on either side of the middle
            // row, so each half of the picture should show one colour.
            Context().WorldMatrix(mat4f::Translation({-50, 10 - 50.0f * float(i), 0}));
            texts[i]->Item().Draw(Context(), true);
        }
        return Picture();
    };
    const PixelImage both = frame({&red, &blue});
    const auto inkIn = [](const PixelImage& picture, const vec4f& color, int top, int bottom) {
        int count = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = 0; x < kSide; ++x)
                count += Difference(ReadPixel(picture, x, y), color) < 0.01f;
        return count;
    };
    EXPECT_GT(inkIn(both, kRed, 0, kSide / 2), 200);
    EXPECT_GT(inkIn(both, kBlue, kSide / 2, kSide), 200);
    // Neither half may hold the other's colour, which would happen if both texts wrote to the same
    // nested instance.
    EXPECT_EQ(inkIn(both, kBlue, 0, kSide / 2) + inkIn(both, kRed, kSide / 2, kSide), 0);

    ASSERT_TRUE(redEffect.EffectData() && blueEffect.EffectData());
    EXPECT_EQ(redEffect.ComputeSpecializationKey(nullptr), 0x02u) << "the last update's key, the effect's bits in it";
    EffectInstance& nestedRed = redEffect.EffectData()->Instance();
    // Remembered by address, since later checks need to know whether the same nested instance is
    // still in use.
    ASSERT_NE(&nestedRed, &blueEffect.EffectData()->Instance());
    const int color = nestedRed.IndexOf("gColor"_id);
    const int opacity = nestedRed.IndexOf("gOpacity"_id);
    EXPECT_EQ(nestedRed.Values().AsFloat3(color), vec3f(1, 0, 0));
    EXPECT_EQ(blueEffect.EffectData()->Instance().Values().AsFloat3(color), vec3f(0, 0, 1));

    // An update copies only what changed since the last.
    nestedRed.Values().AsFloat3(color, {0, 1, 0});
    EXPECT_GT(inkIn(frame({&red}), kGreen, 0, kSide / 2), 200);
    // Only the opacity changes here, so only the opacity may be copied; the green written above
    // has to survive.
    redEffect.Opacity(0.5f);
    frame({&red});
    EXPECT_EQ(nestedRed.Values().AsFloat3(color), vec3f(0, 1, 0));
    EXPECT_EQ(nestedRed.Values().AsFloat(opacity), 0.5f);

    // Another variant, here for clipping, has a nested instance of its own, and the first takes all that it missed.
    const auto planes = Make<XPlaneSet<float>>();
    // This plane keeps all x down to -1000, so nothing of the text is cut, but its presence
    // selects the variant that clips.
    planes->Add(Plane<float>(1, 0, 0, 1000));
    Context().ClippingPlanes(planes.Get());
    // Both values change while the clipping variant is in use, so the first nested instance does
    // not see them yet. Once the planes are gone it has to catch up on colour and opacity alike.
    redEffect.Color({1, 1, 0});
    redEffect.Opacity(1);
    EXPECT_GT(inkIn(frame({&red}), {1, 1, 0, 1}, 0, kSide / 2), 200);
    Context().ClippingPlanes(nullptr);
    EXPECT_GT(inkIn(frame({&red}), {1, 1, 0, 1}, 0, kSide / 2), 200);
    // Going back to the first variant finds its nested instance again instead of making a third.
    EXPECT_EQ(&redEffect.EffectData()->Instance(), &nestedRed);
    EXPECT_EQ(nestedRed.Values().AsFloat(opacity), 1);
}

TEST_F(Generators, OnlyADeviceWithoutDerivativesNeedsThemComputedInTheVertexStage) {
    EXPECT_FALSE(Make<TextEffect>(Device(), ETextEffectType::ShaderBased)->CalculateDDXInVS());
    auto& caps = const_cast<ADeviceCaps&>(Device().Caps());
    // Lowers the shader model for the effects created from here on and keeps the real value to
    // restore.
    const int model = std::exchange(caps.shaderModel, 29);
    EXPECT_TRUE(Make<TextEffect>(Device(), ETextEffectType::ShaderBased)->CalculateDDXInVS());

    // No type: the parameters and the device's bits, no bits of a type. Beyond the types: nothing at all.
    const auto none = Make<TextEffect>(Device(), ETextEffectType(0));
    const auto beyond = Make<TextEffect>(Device(), ETextEffectType(5));
    // Restored before the checks below, which shows that an effect takes the device's abilities
    // when it is created: "none" still answers true afterwards.
    caps.shaderModel = model;
    EXPECT_EQ(none->Parameters()->Count(), 4);
    EXPECT_TRUE(none->CalculateDDXInVS());
    EXPECT_EQ(beyond->Parameters()->Count(), 0);
    EXPECT_FALSE(beyond->CalculateDDXInVS());
    EXPECT_EQ(ChannelsOf(ETextEffectType(5)), EVertexFormat::PositionTexCoord);
    // Neither value is a type that can be drawn, so no shared instance is made and the result is
    // null, which callers have to expect.
    EXPECT_FALSE(TextEffect::NewSharedInstance(Device(), ETextEffectType(0)));
    EXPECT_FALSE(TextEffect::NewSharedInstance(Device(), ETextEffectType(5)));
}

TEST_F(Generators, DecorationsFollowTheSlantAndTheBlock) {
    mStyle.Underline = mStyle.Strikethrough = true;
    mStyle.ObliqueAngle = 15;
    const auto node = Line(L"ab", Smooth);
    // Item 0 holds the glyphs and item 1 the decorations. Its four points are the two ends of the
    // underline followed by those of the strikethrough.
    const auto lines = Realized(Context(), *node).WorldPositions(1);
    const ATextRunMetrics& metrics = MetricsOf(*node);

    ASSERT_EQ(lines.size(), 4u);
    EXPECT_NEAR(lines[0].y, 1.1 * metrics.Descent(), 1e-4);
    // The underline is shifted along by its depth below the base line as a slanted stroke would
    // be; 0.268 is the tangent of 15 degrees.
    EXPECT_NEAR(lines[0].x / lines[0].y, 0.268, 1e-3);
    // The strikethrough runs midway between ascent and descent.
    EXPECT_NEAR(lines[2].y, (metrics.Ascent() + metrics.Descent()) / 2, 1e-4);

    // An angle without a tangent leans nothing, as the metrics measured it, rather than drawing nothing.
    mStyle.ObliqueAngle = 0;
    const auto uprightNode = Line(L"ab", Smooth);
    const Realized upright(Context(), *uprightNode);
    const PixelImage uprightPicture = Opaque(PictureOf(uprightNode));
    ASSERT_FALSE(InkOf(uprightPicture).IsEmpty());
    // The tangent of infinity is NaN. Were it used, it would spread to every vertex, and the text
    // would disappear instead of standing upright.
    for (const float angle : {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()}) {
        mStyle.ObliqueAngle = angle;
        const auto leaning = Line(L"ab", Smooth);
        const Realized drawn(Context(), *leaning);
        EXPECT_EQ(drawn.WorldPositions(0), upright.WorldPositions(0)) << angle;
        EXPECT_EQ(drawn.WorldPositions(1), upright.WorldPositions(1)) << angle;
        EXPECT_EQ(CountDifferences(Opaque(PictureOf(leaning)), uprightPicture), 0) << angle;
    }

    mStyle.ObliqueAngle = 0;
    const auto turned = NodeOf(L"ab");
    turned->GlobalEscapement(90);
    const auto upwards = Realized(Context(), *turned).WorldPositions(1);
    // After a quarter turn the underline leads straight up, and its length is still the width of
    // the run.
    EXPECT_TRUE(IsNear(upwards[1] - upwards[0], {0, MetricsOf(*turned).Width(), 0}, 1e-3));
}

TEST_F(Generators, StrokesBecomeScaledLines) {
    UseStrokeFont();
    mStyle.Height = 4;
    mStyle.WidthFactor = 0.5f;
    EXPECT_EQ(Realized(Context(), *Line(L"O", Smooth)).Mesh().VertexCount(), 46);
    EXPECT_EQ(Realized(Context(), *Line(L"C", None)).Mesh().VertexCount(), 30);

    mStyle.Underline = true;
    const auto node = Line(L"L", None);
    const Realized letter(Context(), *node);
    // Strokes are drawn as separate lines, two points each, so the corner of the "L" is listed
    // twice: the stem goes from (0, 3) to the origin and the foot from there to (0.75, 0).
    EXPECT_THAT(letter.WorldPositions(0), ElementsAre(vec3d(0, 3, 0), vec3d(), vec3d(), vec3d(0.75, 0, 0)));
    // The underline of a stroke font lies at 0.35 of the descent, nearer to the base line than the
    // 1.1 used for outlines.
    EXPECT_NEAR(letter.WorldPositions(1)[0].y, 0.35 * MetricsOf(*node).Descent(), 1e-5);
}

/// Answers as the text system's engine does, and for a key that has no style as it would for the stand-in. Notes the
/// keys under which the atlases are asked.
class StandInEngine : public IFontEngine {
public:
    explicit StandInEngine(StyleKey standIn) : mStandIn(standIn) {}

    bool AcquireGlyphFullSize(StyleKey key, int& size) override {
        return Engine().AcquireGlyphFullSize(Served(key), size);
    }
    bool Acquire(StyleKey key, FontMetrics& metrics) override { return Engine().Acquire(Served(key), metrics); }
    bool Acquire(StyleKey key, GlyphIndices glyphs, std::span<GlyphMetrics> metrics) override {
        // Only this way of asking for metrics can be refused; the other requests still reach the
        // real engine, so a test sees the effect of this one failure.
        return !mRefusesGlyphMetrics && Engine().Acquire(Served(key), glyphs, metrics);
    }
    bool Acquire(StyleKey key, FontKerning*& kerning) override { return Engine().Acquire(Served(key), kerning); }
    bool Acquire(StyleKey key, EAntialias option, GlyphIndices glyphs, std::span<GlyphMetrics> metrics,
                 std::span<GlyphInfoTexture> textures) override {
        mAtlasKeys.push_back(key);
        return Engine().Acquire(Served(key), option, glyphs, metrics, textures);
    }
    bool AcquireTTRawGlyph(StyleKey key, GlyphIndex glyph, TTRawGlyph& outline) override {
        return Engine().AcquireTTRawGlyph(Served(key), glyph, outline);
    }
    bool Acquire(StyleKey key, GlyphIndices glyphs, std::span<GlyphMetrics> metrics,
                 std::span<GlyphInfoGeometry> geometries) override {
        return Engine().Acquire(Served(key), glyphs, metrics, geometries);
    }
    bool Acquire(StyleKey key, GlyphIndices glyphs, std::span<GlyphMetrics> metrics,
                 TTGlyphOutlineList<float>& outlines) override {
        return Engine().Acquire(Served(key), glyphs, metrics, outlines);
    }

    std::vector<StyleKey> mAtlasKeys;
    bool mRefusesGlyphMetrics = false;

private:
    static IFontEngine& Engine() { return *TextSystem::Engine(); }
    StyleKey Served(StyleKey key) const { return key == kNoStyleKey ? mStandIn : key; }

    StyleKey mStandIn;
};

TEST_F(Generators, GlyphsOfAStyleThatCouldNotBeKeptAreNotServed) {
    const auto node = Line(L"Ab", Antialias);
    ASSERT_TRUE(node->TextRealization(Context()));
    const auto& metrics = dynamic_cast<const TrueTypeTextRunMetrics&>(MetricsOf(*node));
    ASSERT_THAT(metrics.GlyphPositions(), SizeIs(2));
    StandInEngine engine(metrics.Key());

    TextureBasedRenderableGenerator atlas(Context(), Antialias);
    ShaderBasedSmoothRenderableGenerator smooth(Context(), Smooth);
    for (AGlyphRenderableGenerator* generator : std::initializer_list<AGlyphRenderableGenerator*>{&atlas, &smooth}) {
        ListOfRenderables items;
        const PlacedGlyphs glyphs{kNoStyleKey, false, metrics.GlyphIndices(), metrics.GlyphPositions(), mStyle.Height};
        EXPECT_EQ(generator->GenerateGlyphs(glyphs, engine, items), EGenerateResult::NotServed);
        EXPECT_THAT(items, IsEmpty());
    }
}

TEST_F(Generators, SmoothedAtlasGlyphsAreKeptApartByTheWayTheyStand) {
    mStyle.Escapement = 90;
    const auto node = Line(L"Ab", Antialias);
    ASSERT_TRUE(node->TextRealization(Context()));
    const auto& metrics = dynamic_cast<const TrueTypeTextRunMetrics&>(MetricsOf(*node));
    ASSERT_THAT(metrics.GlyphPositions(), SizeIs(2));
    const PlacedGlyphs glyphs{metrics.Key(), true, metrics.GlyphIndices(), metrics.GlyphPositions(), mStyle.Height};

    // Smoothing for the atlas depends on the direction in which a glyph stands, so the smoothed
    // kinds ask under a key whose orientation is 90. Plain bitmaps ask with orientation 0.
    for (const auto& [flags, flow] : {std::pair(None, 0.0f), {Antialias, 90.0f}, {Subpixel, 90.0f}}) {
        StandInEngine engine(kNoStyleKey);
        ListOfRenderables items;
        TextureBasedRenderableGenerator generator(Context(), flags);
        EXPECT_EQ(generator.GenerateGlyphs(glyphs, engine, items), EGenerateResult::Success);
        ASSERT_THAT(engine.mAtlasKeys, SizeIs(1));

        TextStyle expected = mStyle;
        expected.Orientation = flow;
        // Equal styles share a key, so looking up the expected style yields the very key that the
        // generator must have used.
        EXPECT_EQ(engine.mAtlasKeys[0], TextStyleCache::Instance().Key(expected)) << ToUnderlying(flags);
    }
}

TEST_F(Generators, ATurnedRunIsNotServedWithoutItsUprightMetricsInkOrNone) {
    mStyle.Escapement = 90;
    // Blanks leave no ink, yet they must fail as well. A run without anything to draw could
    // otherwise pass for a success although its metrics were refused.
    for (const wchar_t* text : {L"Ab", L"  "}) {
        const auto node = Line(text, Antialias);
        ASSERT_TRUE(node->TextRealization(Context()));
        const auto& metrics = dynamic_cast<const TrueTypeTextRunMetrics&>(MetricsOf(*node));
        const PlacedGlyphs glyphs{metrics.Key(), true, metrics.GlyphIndices(), metrics.GlyphPositions(), mStyle.Height};

        StandInEngine engine(kNoStyleKey);
        engine.mRefusesGlyphMetrics = true;
        ListOfRenderables items;
        TextureBasedRenderableGenerator generator(Context(), Antialias);
        EXPECT_EQ(generator.GenerateGlyphs(glyphs, engine, items), EGenerateResult::NotServed) << ToUTF8(text);
    }
}

TEST_F(Generators, ARunWithoutMetricsOrStyleFails) {
    CommonFullText text;
    RenderableGeneratorFacade facade(Context());
    facade.Initialize(None);

    // Tries a key that a text has from the start and then no key. The run has no metrics in either
    // case, so both calls fail.
    for (const StyleKey key : {text.mStyleKey, kNoStyleKey}) {
        text.mStyleKey = key;
        LodRenderableTextRun forms;
        EXPECT_FALSE(facade.GenerateRenderable(text, ATextRun(L"a"), forms, {}));
        // Exactly one message each time, so the errors of the first round have been taken away
        // before the second.
        EXPECT_THAT(TakeErrors(), ElementsAre(EndsWith("rendering fails.")));
    }
}

} // namespace
} // namespace QEL::Text
