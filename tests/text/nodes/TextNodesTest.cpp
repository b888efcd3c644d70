/*
 * Draws text nodes into a small picture and compares the pixels with what the nodes say of
 * themselves: their extents, character boxes, outlines and the places where they are picked. InkOf
 * turns the pixels of one colour into a box in world units, and IsWithin allows for the rounding
 * to whole pixels. Colour changes in the markup tell characters apart, since each then leaves ink
 * of its own. Node extents do not include the world matrix, so tests that move a node add its
 * placement by hand. Later tests cover edits in a world, the starting and stopping of the text
 * system, threads and symbol text.
 */
#include <qel/platform/objects/models/curves/ListOfCurves.h>
#include <qel/platform/symbols/SE_RenderStyle.h>
#include <qel/platform/symbols/StylizationParameter.h>
#include <qel/stages/renderers/StageRenderer.h>
#include <qel/stages/scene/Draw3dStage.h>
#include <qel/startup/DefaultStyles.h>
#include <qel/stylization/graph/StyleGraph.h>
#include <qel/stylization/renderers/GeometryRenderer.h>
#include <qel/stylization/styles/LineStroke.h>
#include <qel/stylization/styles/LineStyleCache.h>
#include <qel/text/metrics/TextUtilities.h>
#include <qel/text/styles/TextGlobalSetting.h>
#include <qel/toolkit/changes/StandardObjectManager.h>
#include <support/Cameras.h>
#include <support/Meshes.h>
#include <support/Pictures.h>
#include <support/StyleRun.h>
#include <support/TextNodeTest.h>

#include "DesignFace.h"

#include <freetype/ftbbox.h>

#include <cmath>

namespace QEL::Testing {
namespace {

using namespace Text;
using namespace testing;

// What red text turns into when it is highlighted. Blue text turns into something else, so cyan
// marks the red letter alone.
constexpr vec4f kCyan{0, 1, 1, 1};

class TextNodes : public TextNodeTest {
protected:
    // Builds a new world for each call, so the node may be changed freely between two drawings.
    Devices::PixelImage DrawNode(const AutoPtr<ATextNode>& node) { return Draw(*BSPWorldOf({node})); }

    /// As a host draws: a scene stage, whose walk judges each node by its size on screen.
    Devices::PixelImage DrawnByAStage(const AutoPtr<ATextNode>& node) {
        const auto stage = Make<Graphics::Draw3dStage>(&Device());
        EXPECT_TRUE(stage->Initialize(true));
        // A black background lets a caller tell the text's own colour from any other by the
        // channels of a pixel.
        stage->Arguments()["BackgroundColor"_id]->AsFloat4({0, 0, 0, 1});
        stage->SetArgument("World"_id, BSPWorldOf({node}));
        stage->SetArgument("Camera"_id, OrthoCamera(kSide, kSide));
        stage->SetArgument("Target"_id, ColorTarget());
        stage->SetArgument("DepthStencil"_id, DepthTarget());
        // The stage is rendered between the beginning and the end of a frame, and the picture is
        // read after that.
        Device().BeginFrame();
        EXPECT_TRUE(Make<Graphics::StageRenderer>(&Device(), stage)->RenderFrame());
        Device().EndFrame();
        return Picture();
    }

    /// Of the centres of the pixels of about that colour, in the world.
    static _Box2 InkOf(const Devices::PixelImage& picture, const vec4f& color) {
        // The world's origin is at the middle of the picture and y points up, whereas rows count
        // down. With a side of 128, pixel (0, 0) has its centre at (-63.5, 63.5). A red pixel half
        // covered on black is 0.5 away from red and still counts. Without a match the box stays
        // empty.
        _Box2 ink;
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x)
                if (Length(Devices::ReadPixel(picture, x, y).XYZ() - color.XYZ()) < 0.6f)
                    ink.IncludePoint({x + 0.5f - kSide / 2, kSide / 2 - 0.5f - y});
        return ink;
    }

    /// There is ink, and it lies within the box but for a pixel.
    static auto IsWithin(const _Box2& box) {
        // The edges of the ink are pixel centres and the glyphs are rasterized, so one unit is
        // granted on every side.
        const _Box2 grown(box.mMin - vec2f(1, 1), box.mMax + vec2f(1, 1));
        return Truly([=](const _Box2& ink) { return grown.Contains(ink.mMin) && grown.Contains(ink.mMax); });
    }
};

TEST_F(TextNodes, DrawsItsColorsWithinItsExtentAndHighlights) {
    mStyle.Height = 40;
    for (const auto flags : {ETextRenderFlags::Antialias, ETextRenderFlags::Smooth}) {
        const auto node = NodeOf(L"{\\C1;H}{\\C5;H}");
        node->RenderFlags(flags);
        const auto picture = DrawNode(node);
        DumpPicture(picture, "text-node");

        const _Box2 red = InkOf(picture, kRed), blue = InkOf(picture, kBlue);
        EXPECT_THAT(red, IsWithin(node->Extent()));
        EXPECT_THAT(blue, IsWithin(node->Extent()));
        // The letters keep their order, red before blue.
        EXPECT_LT(red.mMax.x, blue.mMin.x);

        // Asking twice must not switch the highlight off again.
        node->Highlight(true);
        node->Highlight(true);
        EXPECT_EQ(InkOf(DrawNode(node), kCyan), red);
        // The highlight belongs to the node and must outlast a new realization. Equal boxes show
        // that it changes the colour and not the shape.
        node->InvalidRealization();
        EXPECT_EQ(InkOf(DrawNode(node), kCyan), red);
        node->Highlight(false);
        EXPECT_EQ(InkOf(DrawNode(node), kRed), red);
    }
}

TEST_F(TextNodes, ABackgroundFillsTheBoxOfItsRun) {
    mStyle.BackgroundColor = kGreen;
    const auto node = NodeOf(L"a b");
    const auto picture = DrawNode(node);
    const TextLine& line = *LaidOut(*node).GetLine(0);

    const _Box2 green = InkOf(picture, kGreen);
    // The run is three characters of 10 wide and its box hangs from y = 0 down by the line's
    // height. Between the centres of its outermost pixels that is 29.
    EXPECT_THAT(green, IsWithin({0, line.mLineDescent - line.mLineAscent, 30, 0}));
    EXPECT_NEAR(green.Width(), 29, 1);
    EXPECT_NEAR(green.Height(), line.mLineAscent - line.mLineDescent - 1, 1);
    EXPECT_FALSE(InkOf(picture, kWhite).IsEmpty()) << "the glyphs are in front";
}

TEST_F(TextNodes, IsPickedByItsExtent) {
    const auto node = NodeOf(L"H H");
    node->WorldMatrix(mat4d::Translation({-40, 20, 0}), nullptr);
    const auto world = BSPWorldOf({node});
    // The extent is in the node's own coordinates, hence the added translation. The centre of "H
    // H" falls on the space, so the pick succeeds by the box and not by ink.
    const vec3f center(node->Extent().Center() + vec2f(-40, 20), 0);

    EXPECT_THAT(PickedNodes(*world, *RegionAt(center)), ElementsAre(node.Get()));
    // The text is some 30 wide, so 20 to the right of its centre lies outside.
    EXPECT_THAT(PickedNodes(*world, *RegionAt(center + vec3f(20, 0, 0))), IsEmpty());
}

TEST_F(TextNodes, IsPickedWhereverItsBackgroundIsDrawn) {
    // The box behind a run reaches from the line's descent to its ascent, beyond the ink's extent.
    mStyle.BackgroundColor = kGreen;
    const auto node = NodeOf(L"a b");
    const auto picture = DrawNode(node);
    const auto world = BSPWorldOf({node});

    int drawn = 0;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            // Pixels of the background alone are tried, each at its centre, and at each one the
            // node must be found.
            if (Length(Devices::ReadPixel(picture, x, y).XYZ() - kGreen.XYZ()) >= 0.6f) continue;
            ++drawn;
            const vec3f at(x + 0.5f - kSide / 2, kSide / 2 - 0.5f - y, 0);
            ASSERT_THAT(PickedNodes(*world, *RegionAt(at)), ElementsAre(node.Get())) << x << ", " << y;
        }
    // Guards against a picture without green, for which the loop above would pass without testing
    // anything.
    EXPECT_GT(drawn, 100);
    const _Box2 green = InkOf(picture, kGreen);
    EXPECT_THAT(PickedNodes(*world, *RegionAt({green.mMax + vec2f(3, 3), 0})), IsEmpty());
}

TEST_F(TextNodes, IsPickedFromBehindWhereItIsDrawnFromThere) {
    // Turned over about y, the text shows its back to the camera: single-sided glyphs are culled, strokes are lines.
    struct Case {
        const char* what;
        bool strokes;
        ETextRenderFlags flags;
        bool drawn;
    };
    for (const auto& [what, strokes, flags, drawn] :
         {Case{"outlines", false, ETextRenderFlags::Antialias, false},
          Case{"smooth outlines", false, ETextRenderFlags::Smooth, false},
          Case{"double-sided outlines", false, ETextRenderFlags::Antialias | ETextRenderFlags::DoubleSided, true},
          Case{"strokes", true, ETextRenderFlags::None, true}}) {
        SCOPED_TRACE(what);
        // The strokes come last in the list, as the font is not switched back.
        if (strokes) UseStrokeFont();
        const auto node = NodeOf(strokes ? L"LOC" : L"H H");
        node->RenderFlags(flags);
        node->WorldMatrix(mat4d::Rotation(1, kPi<double>) * mat4d::Translation({40, 20, 0}), nullptr);
        // A half turn about y negates x before the translation is applied, so the extent's centre
        // lands at 40 - x and 20 + y.
        const vec3f center(40 - node->Extent().Center().x, 20 + node->Extent().Center().y, 0);

        EXPECT_EQ(InkOf(DrawNode(node), kWhite).IsEmpty(), !drawn);
        // Picking must agree with drawing: a text whose back is culled is not found from there
        // either.
        EXPECT_EQ(PickedNodes(*BSPWorldOf({node}), *RegionAt(center, 24)).size(), drawn ? 1U : 0U);
    }
}

TEST_F(TextNodes, ACloneDrawsTheLinesThatFitAfterItsSourceIsGone) {
    auto node = NodeOf(L"\\C1;H\\P\\C5;H");
    float widths[] = {100}, heights[] = {25}; // One line of the two.
    const float gaps[] = {0};
    const bool limited[] = {true};
    node->SetColumn(1, widths, heights, gaps, limited, limited, nullptr);
    // Makes sure that the column does cut the text before the copy is taken.
    ASSERT_EQ(node->GetTextNodeMetrics().LineCount(), 1u);

    const auto clone = Make<SimpleTextNode>();
    // The clone receives a layout of its own. Releasing the source before drawing shows that the
    // copy does not lean on it.
    clone->InternalRepresentation(node->CopyInternalRepresentation());
    node.Reset();
    const auto picture = DrawNode(clone);
    EXPECT_THAT(InkOf(picture, kRed), IsWithin(clone->Extent()));
    // The blue letter is in the line that did not fit, and the limit must hold in the clone too.
    EXPECT_TRUE(InkOf(picture, kBlue).IsEmpty());
    EXPECT_TRUE(clone->OutlineCurves());
}

TEST_F(TextNodes, AMissingCharacterIsDrawnFromAnotherFaceWhenAsked) {
    using enum ESubstitutionFlags;
    mStyle.Height = 40;
    // The face's own stand-in is a tall box; the character is one wide stroke.
    TextGlobalSetting::Instance().SubstitutionFlags = None;
    // Without substitution the ink is taller than 15, which is the box and not the character.
    EXPECT_GT(InkOf(DrawNode(NodeOf(L"\u4E00")), kWhite).Height(), 15);

    TextGlobalSetting::Instance().SubstitutionFlags = Enabled | DefaultFace;
    const auto picture = DrawNode(NodeOf(L"\u4E00"));
    DumpPicture(picture, "substituted-character");
    const _Box2 ink = InkOf(picture, kWhite);
    // The true character is a single horizontal bar, so the ink must now be wide and flat.
    EXPECT_GT(ink.Width(), 25);
    EXPECT_LT(ink.Height(), 5);
}

TEST_F(TextNodes, CharacterBoxesHoldTheInkAlsoWhenIndented) {
    ParagraphStyle paragraph;
    // The indent, the space before the paragraph and the tab stop all move the glyphs, and the
    // character boxes have to move with them.
    paragraph.FirstLineIndent = 15;
    paragraph.SpaceBefore = 8;
    paragraph.Tabstops = {{ETabKind::Left, 30}};
    mStyle.Weight = TextStyle::kBoldWeight;
    const auto node = NodeOf(L"\\C1;H\t\\C3;H\\P\\C5;H");
    node->DefaultParagraphStyle(paragraph);
    node->RenderFlags(ETextRenderFlags::Smooth);
    const auto picture = DrawNode(node);

    const TextMetrics metrics = node->GetTextNodeMetrics();
    _Box2 box;
    // The tab is character 1 and the paragraph break counts for none, so the three letters are 0,
    // 2 and 3.
    for (const auto& [index, color] : {std::pair{0, kRed}, {2, kGreen}, {3, kBlue}}) {
        ASSERT_TRUE(metrics.CharacterBox(index, box));
        EXPECT_THAT(InkOf(picture, color), AllOf(IsWithin(box), IsWithin(node->Extent()))) << index;
    }
    ASSERT_TRUE(metrics.LineExtent(1, box));
    EXPECT_THAT(InkOf(picture, kBlue), IsWithin(box));
    // The count itself is one past the last index and is refused.
    EXPECT_FALSE(metrics.CharacterBox(metrics.CharacterCount(), box));
}

TEST_F(TextNodes, CharacterBoxesHoldTheirGlyphsWhicheverWayTheLineRunsOrIsStretched) {
    // Copied now, because UseStrokeFont changes mStyle. The cases below refer to both copies,
    // which live as long as the test.
    const TextStyle outlines = mStyle;
    UseStrokeFont();
    const TextStyle strokes = mStyle;

    enum Flow { kAcross, kBackwards, kDown };
    const std::pair<const TextStyle&, Flow> cases[] = {
        {outlines, kAcross}, {outlines, kBackwards}, {outlines, kDown}, {strokes, kAcross}, {strokes, kDown}};
    for (const auto& [style, flow] : cases) {
        SCOPED_TRACE(Message() << "strokes " << style.IsSHX << ", flow " << flow);
        BlockStyle block;
        block.IsHorizontal = flow != kDown;
        block.RightToLeft = flow == kBackwards;
        block.Alignment = AlignmentType::Distribute;

        mStyle = style;
        const auto node = NodeOf(L"LO\\C1;CL");
        node->DefaultBlockStyle(block);
        // A box of 120 both ways leaves room to stretch, as the four letters take only 40 by
        // themselves.
        node->Envelop({120, 120});
        // Realized here because the glyph curves are read without drawing.
        ASSERT_TRUE(node->TextRealization(Context()));

        const auto glyphs = node->OutlineCurves();
        ASSERT_EQ(glyphs->Count(), 4);
        _Box2 line;
        for (int i = 0; i < glyphs->Count(); ++i) {
            _Box2 box;
            ASSERT_TRUE(node->GetTextNodeMetrics().CharacterBox(i, box));
            // The glyphs are taken in the order of the characters, so the curve at i must have its
            // middle in the character box at i.
            const vec2f middle((*glyphs)[i]->BoundingBox().Center().XY());
            EXPECT_TRUE(box.Contains(middle)) << i;
            line.IncludeBox(box);
        }
        // The united boxes show how far the line reaches. Distributed lines fill the 120, down the
        // column or across, but a line from right to left keeps its natural 4 * 10 = 40.
        EXPECT_NEAR(flow == kDown ? line.Height() : line.Width(), flow == kBackwards ? 40 : 120, 0.01);
    }
}

TEST_F(TextNodes, BackgroundsAndUnderlinesSpanTheirRunAlsoStretchedOrBackwards) {
    mStyle.BackgroundColor = kGreen;
    mStyle.Underline = true;
    // The two letters are 20 wide in a width of 50. From left to right they are stretched from 0
    // to 50; from right to left they stay unstretched against the right edge and start at 50 - 20
    // = 30.
    for (const auto& [rightToLeft, left] : {std::pair(false, 0), {true, 30}}) {
        BlockStyle block;
        block.RightToLeft = rightToLeft;
        block.Alignment = AlignmentType::Distribute;
        const auto node = NodeOf(L"ab", 50);
        node->DefaultBlockStyle(block);

        const auto picture = DrawNode(node);
        // Green is the background, and white reaches as far as the underline does.
        for (const vec4f& color : {kGreen, kWhite}) {
            EXPECT_NEAR(InkOf(picture, color).mMin.x, left, 1) << rightToLeft;
            EXPECT_NEAR(InkOf(picture, color).mMax.x, 50, 1) << rightToLeft;
        }
    }
}

TEST_F(TextNodes, VerticalAndRightToLeftBlocksDraw) {
    mStyle.Weight = TextStyle::kBoldWeight;
    for (const bool vertical : {true, false}) {
        BlockStyle block;
        block.IsHorizontal = !vertical;
        block.RightToLeft = !vertical;
        block.Alignment = AlignmentType::Center;
        // The colours tell which letter comes first, whatever the direction. The vertical block is
        // given no width and the other one 50.
        const auto node = NodeOf(L"\\C1;H\\C5;H", vertical ? 0 : 50);
        node->DefaultBlockStyle(block);
        node->RenderFlags(ETextRenderFlags::Smooth);
        const auto picture = DrawNode(node);

        const _Box2 first = InkOf(picture, kRed), second = InkOf(picture, kBlue);
        EXPECT_THAT(first, IsWithin(node->Extent()));
        EXPECT_THAT(second, IsWithin(node->Extent()));
        // The second letter lies one step of 10 from the first, downwards in a vertical block and
        // to the left in a backward one.
        EXPECT_LT(Length(second.Center() - first.Center() - (vertical ? vec2f(0, -10) : vec2f(-10, 0))), 1.5);
    }
}

TEST_F(TextNodes, TheExtentTurnsWithTheText) {
    mStyle.Weight = TextStyle::kBoldWeight;
    // Markup and plain nodes are both tried, the former with two lines of unequal length.
    for (const auto& node : std::vector<AutoPtr<ATextNode>>{NodeOf(L"HHH\nH"), NodeOf<PlainTextNode>(L"HHH")}) {
        node->GlobalEscapement(120);
        node->RenderFlags(ETextRenderFlags::Smooth);
        EXPECT_THAT(InkOf(DrawNode(node), kWhite), IsWithin(node->Extent()));
    }
}

/// The box of a character's outline in ems, the baseline at 0, straight from the font's file.
_Box2 DesignInk(const char* name, wchar_t character) {
    const DesignFace face(name);
    // FreeType's exact box of the outline, which takes the curves themselves and not their control
    // points. Divided by the em it no longer depends on the size.
    FT_BBox box{};
    FT_Outline_Get_BBox(&face.Glyph(character).outline, &box);
    const float em = face.Em();
    return {float(box.xMin) / em, float(box.yMin) / em, float(box.xMax) / em, float(box.yMax) / em};
}

/// A text of one small glyph has ink only a few pixels across, yet it is drawn, at any angle.
TEST_F(TextNodes, ASmallGlyphAloneIsDrawnWhereItsOutlineLiesAtAnyAngle) {
    for (const wchar_t character : {L'.', L',', L'-', L'\''}) {
        const _Box2 ems = DesignInk("Liberation Mono", character);
        for (const float height : {11.0f, 18.0f})
            for (const double angle : {0.0, 1.419, -0.556})
                for (const auto flags : {ETextRenderFlags::Antialias, ETextRenderFlags::None}) {
                    // This height is that of the em, so the outline's box in ems is simply
                    // multiplied by it.
                    mStyle.Height = height;
                    mStyle.Color = kGreen;
                    const auto node = NodeOf<PlainTextNode>(std::wstring(1, character));
                    node->RenderFlags(flags | ETextRenderFlags::OriginAtBaseline);
                    // Turned about z first and moved afterwards, so the glyph turns about its own
                    // origin on the baseline. The angles are in radians, 1.419 being about 81
                    // degrees.
                    const mat4d placement = mat4d::Rotation(2, angle) * mat4d::Translation({-10, 5, 0});
                    node->WorldMatrix(placement, nullptr);

                    // All four corners are placed, because after a turn the two extreme ones alone
                    // no longer bound the box.
                    _Box2 outline;
                    for (const vec2f& corner :
                         {ems.mMin, vec2f(ems.mMin.x, ems.mMax.y), ems.mMax, vec2f(ems.mMax.x, ems.mMin.y)})
                        outline.IncludePoint(vec2f(TransformPoint(vec3d(vec2d(corner * height), 0), placement).XY()));

                    // Drawn through a stage, where a node that is small on screen could be left
                    // out or shown in a simpler form.
                    const auto picture = DrawnByAStage(node);
                    _Box2 ink;
                    int foreign = 0; // of another colour than the text's: a stand-in for it
                    for (int y = 0; y < kSide; ++y)
                        for (int x = 0; x < kSide; ++x) {
                            const vec4f pixel = Devices::ReadPixel(picture, x, y);
                            // Greens of more than a quarter count as ink. Black and faint green
                            // pixels count for neither side, and any red or blue from 0.1 up is
                            // foreign.
                            if (pixel.y > 0.25f && pixel.x < 0.1f && pixel.z < 0.1f)
                                ink.IncludePoint({x + 0.5f - kSide / 2, kSide / 2 - 0.5f - y});
                            else if (pixel.x >= 0.1f || pixel.z >= 0.1f)
                                ++foreign;
                        }
                    EXPECT_EQ(foreign, 0) << char(character) << " at " << height << ", turned " << angle;
                    EXPECT_THAT(ink, IsWithin(outline)) << char(character) << " at " << height << ", turned " << angle
                                                        << (flags == ETextRenderFlags::None ? "" : ", smoothed");
                    // Pixel centres stand for the ink, and a pixel partly covered may count or not.
                    EXPECT_LT(Length(ink.Center() - outline.Center()), 1.5f)
                        << char(character) << " at " << height << ", turned " << angle;
                }
    }
}

TEST_F(TextNodes, AnEmptyTextStandsAsALineWithoutWidthAndDrawsNothing) {
    for (const auto& node : std::vector<AutoPtr<ATextNode>>{NodeOf(L""), NodeOf<PlainTextNode>(L"")}) {
        // Both edges lie at x = 0, yet the box keeps the height of a line and is not empty.
        const _Box2 extent = node->Extent();
        EXPECT_EQ(extent.mMin.x, 0) << node->ClassName()->Chars();
        EXPECT_EQ(extent.mMax.x, 0) << node->ClassName()->Chars();
        EXPECT_LT(extent.mMin.y, extent.mMax.y) << node->ClassName()->Chars();
        EXPECT_TRUE(InkOf(DrawNode(node), kWhite).IsEmpty()) << node->ClassName()->Chars();
    }
}

TEST_F(TextNodes, ARunWhoseHeightIsRefusedDrawsNothing) {
    // The markup also asks for an underline, which must vanish together with the letter.
    for (const wchar_t* markup : {L"\\H-20;\\LH", L"\\H0;\\LH"})
        for (const auto flags : {ETextRenderFlags::Antialias, ETextRenderFlags::Smooth}) {
            const auto node = NodeOf(markup);
            node->RenderFlags(flags);
            EXPECT_TRUE(InkOf(DrawNode(node), kWhite).IsEmpty()) << ToUTF8(markup);
        }
    // The counterpart: with a usable height the same markup does draw, so the empty pictures above
    // come from the height.
    EXPECT_FALSE(InkOf(DrawNode(NodeOf(L"\\H20;\\LH")), kWhite).IsEmpty());
}

TEST_F(TextNodes, ANegativeWidthFactorDrawsTheMirroredTextAndItsBackground) {
    // The second run sets the negative factor again inside braces, so the mirrored layout has to
    // continue over a change of run.
    const auto node = NodeOf(L"\\W-1;HL{\\W-1;HL}");
    for (const auto flags : {ETextRenderFlags::Antialias, ETextRenderFlags::Smooth}) {
        node->RenderFlags(flags);
        // Makes the node realize itself anew, so that the second pass draws with its own flags and
        // not with what the first one left.
        node->InvalidRealization();
        const _Box2 ink = InkOf(DrawNode(node), kWhite);
        EXPECT_FALSE(ink.IsEmpty());
        EXPECT_THAT(ink, IsWithin(node->Extent()));
        // Mirrored text runs to the left of its origin.
        EXPECT_LT(node->Extent().mMax.x, 0);
    }

    mStyle.BackgroundColor = kGreen;
    const auto behind = NodeOf(L"\\W-1;HL");
    const _Box2 green = InkOf(DrawNode(behind), kGreen);
    // Two advances of 10 to the left span -20 to 0, and the background must cover them although
    // the width is negative.
    EXPECT_NEAR(green.mMin.x, -20, 1);
    EXPECT_NEAR(green.mMax.x, 0, 1);
}

TEST_F(TextNodes, TheLinesThatDecorateTheTextLieWithinItsExtent) {
    mStyle.Height = 30;
    // A turned text is laid out upright, and its extent is then that of its runs as they are drawn; the runs of a
    // vertical block turn within their lines.
    enum Placing { kUpright, kTurned, kVertical };
    for (const Placing placing : {kUpright, kTurned, kVertical})
        for (const wchar_t* markup :
             {L"\\LHg", L"\\OHg", L"\\S1/2;", L"\\Q30;\\L\\OHg", L"\\Q-30;\\L\\OHg", L"\\W-1;\\L\\OHg"}) {
            // The markups give an underline, an overline, a fraction with its bar, both lines on
            // letters slanted either way, and both on mirrored text. Each adds ink beyond the
            // letters that the extent must take in.
            const auto node = NodeOf(markup);
            BlockStyle block;
            block.IsHorizontal = placing != kVertical;
            node->DefaultBlockStyle(block);
            node->GlobalEscapement(placing == kTurned ? 120 : 0);
            node->WorldMatrix(mat4d::Translation({-20, 20, 0}), nullptr);
            // The extent leaves out the world matrix, so it is moved by the same translation
            // before comparing.
            _Box2 extent = node->Extent();
            extent.Translate({-20, 20});
            EXPECT_THAT(InkOf(DrawNode(node), kWhite), IsWithin(extent)) << ToUTF8(markup) << " placing " << placing;
        }

    // A plain text's one line takes its extent from its run alone.
    mStyle.Underline = mStyle.Overline = true;
    const auto plain = NodeOf<PlainTextNode>(L"Hg");
    plain->WorldMatrix(mat4d::Translation({-20, 20, 0}), nullptr);
    _Box2 extent = plain->Extent();
    extent.Translate({-20, 20});
    EXPECT_THAT(InkOf(DrawNode(plain), kWhite), IsWithin(extent)) << "plain text";
}

TEST_F(TextNodes, AFixedSizeTextDrawsEveryPixelWithinItsExtent) {
    // Magnified, so that each of the glyphs' pixels covers many of the target's: a glyph is drawn as the whole pixels
    // of its bitmap, which may be rasterized at its height rounded to whole pixels, and both reach past its outline.
    constexpr double kMagnified = 12;
    // These heights round in both directions: 1.6 goes up to 2 and 2.4 goes down to 2, so the
    // bitmap may be larger or smaller than the nominal size.
    for (const float height : {1.6f, 2.4f, 3.9f, 7.3f})
        for (const bool plain : {false, true}) {
            mStyle.Height = height;
            mStyle.FixedSize = true;
            const auto node = plain ? AutoPtr<ATextNode>(NodeOf<PlainTextNode>(L"fT")) : NodeOf(L"fT");
            node->RenderFlags(ETextRenderFlags::Antialias | ETextRenderFlags::FixedSize);
            // Scaled first and moved afterwards, so the translation is not magnified.
            node->WorldMatrix(mat4d::Scaling(kMagnified) * mat4d::Translation({-40, 40, 0}), nullptr);
            const _Box2 extent = node->Extent();
            const auto drawn = DrawNode(node);
            _Box2 ink;
            for (int y = 0; y < kSide; ++y)
                for (int x = 0; x < kSide; ++x)
                    if (Length(Devices::ReadPixel(drawn, x, y).XYZ()) > 0.05f)
                        ink.IncludePoint({x + 0.5f - kSide / 2, kSide / 2 - 0.5f - y});
            const vec2f placed(-40, 40);
            // The extent is brought into the world in the same order. An edge at 5 lands at 5 * 12
            // - 40 = 20.
            EXPECT_THAT(ink,
                        IsWithin({extent.mMin * float(kMagnified) + placed, extent.mMax * float(kMagnified) + placed}))
                << "height " << height << (plain ? " plain" : " markup");
        }
}

TEST_F(TextNodes, ChangesReachTheBoxAndThePicture) {
    const auto node = NodeOf(L"H");
    const double narrow = node->WorldBox().mMax.x;
    node->TextData(L"HHH");
    // Called for its effect: it brings the box up to date after the new text, before the world box
    // is read.
    node->Extent();
    // Two more letters of 10 each.
    EXPECT_NEAR(node->WorldBox().mMax.x, narrow + 20, 0.01);

    // An extent set from outside replaces the measured one until the node is invalidated.
    node->Extent({1, 2, 3, 4});
    EXPECT_EQ(node->WorldBox().mMax.x, 3);
    // The node must now lay itself out again when drawn. Ink wider than 20 shows that the text of
    // three letters is still there.
    node->InvalidStructure();
    node->DataNotReady();
    EXPECT_GT(InkOf(DrawNode(node), kWhite).Width(), 20);
    EXPECT_EQ(node->GetTextNodeMetrics().LineCount(), 1u);
}

// A host edits a text in a world as the header says: the setters, which change the box at once, then the node's plain
// packet with the box's flags. The text lies left of the view at first and grows into it.
TEST_F(TextNodes, AnEditedTextInAWorldIsDrawnAndPickedWhereItNowReaches) {
    for (const bool plain : {false, true}) {
        SCOPED_TRACE(plain ? "plain" : "markup");
        const AutoPtr<ATextNode> node = plain ? AutoPtr<ATextNode>(NodeOf<PlainTextNode>(L"HH")) : NodeOf(L"HH");
        // The text starts at -64 - 40 = -104 and its two letters end near -84, left of the view's
        // edge at -64.
        node->WorldMatrix(mat4d::Translation({-kSide / 2.0 - 40, 0, 0}), nullptr);
        const auto world = BSPWorldOf({node});
        Graphics::StandardObjectManager manager(world);
        // Also places the text in the world at its old size, so that the edit has something out of
        // date to correct.
        EXPECT_TRUE(InkOf(Draw(*world), kWhite).IsEmpty());

        node->TextData(L"HHHHHHHHHH");
        TextStyle style = node->DefaultTextStyle();
        // Advances grow from 10 to 15.
        style.Height *= 1.5f;
        node->DefaultTextStyle(style);
        // The packet is made after the setters. Its geometry flag announces that the box has
        // changed, and the change is applied when the manager synchronizes.
        const auto packet = node->NewChangePacket();
        packet->SetFlags(Graphics::ChangeFlags::Geometry);
        manager.ChangeNode(packet);
        manager.SyncChanges();

        // Ten advances of 15 from x = -104 reach x = 46, less the last glyph's bearing.
        const _Box2 extent = node->Extent();
        ASSERT_NEAR(extent.mMax.x, 150, 3);
        // A point that only the longer text covers. The world has to find the node by its new box
        // and not by the one it was inserted with.
        EXPECT_THAT(PickedNodes(*world, *RegionAt({40, extent.Center().y, 0})), ElementsAre(node.Get()));
        EXPECT_NEAR(InkOf(Draw(*world), kWhite).mMax.x, extent.mMax.x - kSide / 2.0 - 40, 3);
    }
}

TEST_F(TextNodes, WaitsForTheTextSystemWhoseStartsAreCounted) {
    // An odd value, by which the return of the defaults can be seen below.
    TextGlobalSetting::Instance().DefaultTabInterval = 1;
    // A second start is matched by a shutdown of its own, after which the engine must still be
    // there.
    EXPECT_TRUE(TextSystem::Initialize(&Device()) && TextSystem::ShutDown());
    EXPECT_TRUE(TextSystem::Engine());
    // This one ends the last start, so a further shutdown is refused and the global settings are
    // back at their defaults.
    EXPECT_TRUE(TextSystem::ShutDown());
    EXPECT_FALSE(TextSystem::ShutDown());
    EXPECT_EQ(TextGlobalSetting::Instance().DefaultTabInterval, 100);

    // Built while there is no engine: asking for its measures and drawing it yield nothing, but do
    // no harm to the node.
    const auto node = NodeOf(L"H");
    float height = 0;
    EXPECT_FALSE(TextUtilities::CapHeightToHeight(mStyle, 1, height));
    EXPECT_TRUE(node->Extent().IsEmpty());
    EXPECT_TRUE(InkOf(DrawNode(node), kWhite).IsEmpty());

    TextSystem::Initialize(&Device());
    // The same node draws once the system runs again, so the empty result from before must not
    // have been kept.
    EXPECT_FALSE(InkOf(DrawNode(node), kWhite).IsEmpty());
}

TEST_F(TextNodes, ManyThreadsRealizeAsOneDoes) {
    const auto drawAll = [&](bool multiThreaded) {
        Graphics::ListOfNodes nodes;
        for (int i = 0; i < 36; ++i) {
            // The characters run from '0' to 'S', 36 different ones, so no two nodes need the same
            // glyph.
            const auto node = NodeOf(L"\\C7;" + std::wstring(1, L'0' + i));
            node->SetForeGroundColor(1 + i % 6);
            // A grid of six by six in steps of 20, from (-60, -40) to (40, 60), which keeps the
            // glyphs apart.
            node->WorldMatrix(mat4d::Translation({i % 6 * 20 - 60.0, i / 6 * 20 - 40.0, 0}), nullptr);
            nodes.push_back(node);
        }
        return Draw(*ListWorldOf(nodes), Graphics::StdDrawAgents(), multiThreaded);
    };
    // The threads go first, before the other drawing has had a chance to prepare the same glyphs
    // for them. The pictures must then agree pixel for pixel.
    const auto parallel = drawAll(true);
    EXPECT_EQ(CountDifferences(parallel, drawAll(false)), 0);
}

TEST_F(TextNodes, SymbolTextIsMeasuredOnceAndCentredOnItsAnchor) {
    using namespace Symbols;
    SE_RenderStyle style;
    // The colour is written as alpha, red, green and blue, a byte each, so this is opaque red.
    style.primitives.push_back(SE_RenderText{
        .content = L"HH", .anchor = {5, 7}, .color = 0xFFFF0000, .height = 30, .faceName = L"Liberation Sans"});
    // Refers into the list of primitives, which must not grow while the reference is in use.
    SE_RenderText& text = std::get<SE_RenderText>(style.primitives[0]);

    const auto renderer = Make<Graphics::GeometryRenderer>();
    // Measures the text and stores the result in the primitive and in the style. With a single
    // primitive the two boxes are equal.
    renderer->RealizeStyleBounds(&style);
    EXPECT_TRUE(style.boundsRealized);
    EXPECT_EQ(style.bounds, text.bounds);
    EXPECT_NEAR(text.bounds.Center().y, 7 + text.verticalCenter, 1e-4);

    // Set after measuring. The stored bounds are those of the unturned text and are used as such
    // below.
    text.rotation = 90;
    StylizationParameter parameter;
    const SE_Matrix transform = mat4d::Translation({10, -20, 0});
    renderer->DrawScreenText(text, &transform, {5, 0, 0}, true, &parameter);
    // Without a parameter there is nowhere to put a node, so the list still has one afterwards.
    renderer->DrawScreenText(text, &transform, {}, true, nullptr);
    ASSERT_EQ(parameter.nodes.size(), 1u);

    parameter.screenSpace = true;
    renderer->DrawScreenText(text, nullptr, {}, true, &parameter);
    // In screen space and without a transform a second node is added, whose box must stay flat in
    // z.
    const SBox3 mirrored = InterfaceCast<ATextNode>(parameter.nodes[1])->WorldBox();
    EXPECT_EQ(mirrored.mMin.z, mirrored.mMax.z);

    const _Box2 ink = InkOf(DrawNode(InterfaceCast<ATextNode>(parameter.nodes[0])), kRed);
    // The translation of 10 and the offset of 5 put the centre at x = 15.
    EXPECT_NEAR(ink.Center().x, 15, 1);
    // A quarter turn makes the text run upwards, so its left edge becomes the lower one, taken
    // relative to the anchor's x of 5. Its width becomes the height of the ink.
    EXPECT_NEAR(ink.mMin.y, -20 + text.bounds.mMin.x - 5, 1.5);
    EXPECT_NEAR(ink.Height(), text.bounds.Width(), 2);
}

TEST_F(TextNodes, AStyledLineShowsTheTextOfItsSymbolInTheColorOfItsStroke) {
    const auto graph = SymbolsAlongLines(0xFF00FF00);
    // The qualified name is needed, because the fixture's own NodeOf, which takes markup, would
    // hide this one. The line is red, so green can come only from the symbols.
    const auto line = Testing::NodeOf(MeshOf(EPrimitiveType::LineStrip, {{-60, 10, 0}, {60, 10, 0}}), Solid(kRed));
    line->AttachedStyleGraph(graph.Get());
    const auto picture = Draw(*ListWorldOf({line}));
    DumpPicture(picture, "symbol-text");

    const _Box2 ink = InkOf(picture, kGreen);
    // Green ink more than 5 high and centred on the line's y of 10 is the text standing on the
    // line.
    EXPECT_GT(ink.Height(), 5);
    EXPECT_NEAR(ink.Center().y, 10, 1.5);
}

} // namespace
} // namespace QEL::Testing
