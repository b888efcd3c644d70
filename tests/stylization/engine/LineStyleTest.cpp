/*
 * Lays line symbols along short paths and compares the resulting contours, texts, sources and
 * pixels with values worked out by hand. Most tests write a small XML definition, have the line
 * style cache turn it into a style, and pass the style's symbols to the current engine, which
 * collects lines by stroke in a parameter object. Texts and filled parts go to the active renderer
 * instead, so some tests install a renderer that notes them and take it out again afterwards.
 * Further tests compare two ways of loading the same symbols, and check the cache's sharing,
 * reloading and ageing.
 */
#include <qel/platform/devices/meshes/RenderItem.h>
#include <qel/platform/devices/system/Sys.h>
#include <qel/platform/objects/strings/KString.h>
#include <qel/platform/symbols/QrmParser.h>
#include <qel/platform/symbols/SE_StyleVisitor.h>
#include <qel/platform/symbols/SE_Symbolization.h>
#include <qel/stylization/engine/StylizationEngine.h>
#include <qel/stylization/renderers/GeometryRenderer.h>
#include <qel/stylization/styles/LineBufferWrapper.h>
#include <qel/stylization/styles/LineStyleCache.h>
#include <qel/text/TextSystem.h>
#include <qel/text/nodes/TextNodes.h>
#include <support/CapturedReports.h>
#include <support/Pictures.h>
#include <support/Realized.h>
#include <support/RunOnThreads.h>
#include <support/StartedToolkit.h>
#include <support/TemporaryFolder.h>
#include <support/WorldTest.h>

#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <sstream>

namespace QEL::Testing {
namespace {

using namespace Graphics;
using namespace Symbols;
using enum ESymbolWrapMode;
using Contour = std::vector<vec3d>;
using Contours = std::vector<Contour>;

// Device units to the millimetre, about 1.89, at 96 units to the inch and half of that again: 48 /
// 25.4.
constexpr double kMillimeter = 48 / 25.4;
// A dash of 4 and a gap of 2, so on a long line dashes start at 0, 6, 12, 18 and so on.
const std::string kDashes = R"(<AlongLine repeat="6"><Polyline points="0,0 4,0" weight="0.5"/></AlongLine>)";
// 14 to the right and 9 up, 23 in all. The third dash, from 12 to 16, meets the corner at 14,
// which is what sets the wrap modes apart.
const Contour kCorner = {{0, 0, 0}, {14, 0, 0}, {14, 9, 0}};

std::string Definition(const std::string& layers) {
    return "<SymbolDefinition>" + layers + "</SymbolDefinition>";
}

// Gives segment i the source {i - 1, i, 100 + i}, so the two segments of kCorner carry the line
// IDs 101 and 102. The points must not be empty, as the first one is read unchecked.
LineBuffer LinesOf(const Contour& points) {
    LineBuffer lines;
    lines.MoveTo(points.front());
    for (std::uint32_t i = 1; i < points.size(); ++i)
        lines.LineTo(points[i], {i - 1, i, 100 + i});
    return lines;
}

/// Rounded, so that they can be compared.
void AppendContours(const LineBuffer& lines, Contours& contours) {
    // Three decimals absorb the floating-point noise of scaling and turning, which lets the tests
    // compare whole lists with ==.
    const auto rounded = [](double value) { return std::round(value * 1000) / 1000; };
    for (int i = 0; i < lines.ContourCount(); ++i) {
        contours.emplace_back();
        for (const vec3d& point : lines.Contour(i))
            contours.back().emplace_back(rounded(point.x), rounded(point.y), rounded(point.z));
    }
}

// Joins the contours of all strokes in the order of the results; the strokes themselves are
// dropped.
Contours ContoursOf(const StylizationParameter& parameter) {
    Contours contours;
    for (const auto& [lines, stroke] : parameter.results)
        AppendContours(*lines, contours);
    return contours;
}

class LineStyles : public ToolkitTest {
protected:
    StylizationEngine& Engine() const { return *StylizationEngine::Current(); }

    /// One millimetre to the unit.
    AutoPtr<LineStyle> StyleOf(const std::string& layers, ESymbolWrapMode wrap = AsDefined) const {
        const std::string text = Definition(layers);
        // The scale 1 / kMillimeter cancels the conversion from millimetres, so a 4 in the
        // definition lies 4 units long on the line. Pen widths do not shrink with it, as the
        // budget test shows.
        return mCache->Acquire<char>(text.data(), text.size(), 1 / kMillimeter, 1 / kMillimeter, wrap, true);
    }

    // Takes the parameter by value, so every call starts with its own results and budget. The
    // style must not be null, since it is used unchecked.
    Contours Lay(const AutoPtr<LineStyle>& style, const Contour& points, StylizationParameter parameter = {}) const {
        const LineBuffer lines = LinesOf(points);
        EXPECT_TRUE(Engine().Render(&lines, &parameter, style->SymbolRes()->Symbols()));
        return ContoursOf(parameter);
    }

    const AutoPtr<LineStyleCache> mCache = LineStyleCache::Current();
    const TemporaryFolder mFolder;
    // Declared after mFolder because its initializer writes into that folder, and members are
    // initialized in the order of their declaration.
    const std::wstring mFile = mFolder.Write("dashes.xml", Definition(kDashes));
};

TEST_F(LineStyles, DashesHaveTheirLengthInMillimetersTimesTheScale) {
    // Both segments are 100 long, the second because 60 and 80 make a 3-4-5 triangle, so the path
    // measures 200.
    const Contour path = {{0, 0, 0}, {100, 0, 0}, {100, 60, 80}};
    for (const auto& [scale, screenSpace] : {std::pair(1.0, true), {2.0, true}, {5.0, false}}) {
        // Outside screen space a millimetre counts a tenth as much: scale 5 gives 5 * 0.1 * 1.89 =
        // 0.945 units.
        const double unit = kMillimeter * scale * (screenSpace ? 1 : 0.1);
        const Contours dashes = Lay(mCache->Acquire(mFile.c_str(), scale, scale, Bend, false, screenSpace), path);
        // At scale 1 the period is 6 * 1.89 = 11.34 and 200 / 11.34 = 17.6, which makes 18 dashes,
        // the last one included although the line ends within it.
        ASSERT_EQ(dashes.size(), std::ceil(200 / (6 * unit)));

        for (std::size_t i = 0; i < dashes.size(); ++i) {
            double length = 0;
            for (std::size_t point = 1; point < dashes[i].size(); ++point)
                length += Distance(dashes[i][point - 1], dashes[i][point]);
            // The last dash is cut off at the line's end: at scale 1 the 18th starts at 192.76 and
            // has 7.24 left of its 7.56.
            EXPECT_NEAR(length, std::min(4 * unit, 200 - i * 6 * unit), 0.01);
        }
    }
}

TEST_F(LineStyles, TheWrapModesDifferAtACorner) {
    const auto afterTheFirstTwo = [&](ESymbolWrapMode wrap) {
        const Contours dashes = Lay(StyleOf(kDashes, wrap), kCorner);
        // The dashes 0 to 4 and 6 to 10 end before the corner and do not tell Bend, Rigid and
        // Restart apart.
        return Contours(dashes.begin() + 2, dashes.end());
    };
    // Bend follows the path: the dash from 12 to 16 spends 2 units on each side of the corner, and
    // the next, from 18 to 22, lies 4 to 8 up the second segment.
    EXPECT_EQ(afterTheFirstTwo(Bend), (Contours{{{12, 0, 0}, {14, 0, 0}, {14, 2, 0}}, {{14, 4, 0}, {14, 8, 0}}}));
    // Rigid keeps the direction in which the dash started and overshoots the corner to 16. The
    // next dash is still placed by distance along the path, so it equals the one of Bend.
    EXPECT_EQ(afterTheFirstTwo(Rigid), (Contours{{{12, 0, 0}, {16, 0, 0}}, {{14, 4, 0}, {14, 8, 0}}}));
    // Restart cuts the dash at the corner and begins the pattern anew there, so the second segment
    // gets dashes at 0 and 6, the latter cut at 9.
    EXPECT_EQ(afterTheFirstTwo(Restart),
              (Contours{{{12, 0, 0}, {14, 0, 0}}, {{14, 0, 0}, {14, 4, 0}}, {{14, 6, 0}, {14, 9, 0}}}));

    // Fit stretches the pattern to a whole number of repeats per segment. 15.75 / 6 = 2.6 becomes
    // 3 repeats of 5.25 with dashes of 3.5, the third from 10.5 to 14. The 3 units after the
    // corner take one repeat at half size, a dash of 2.
    const Contours fitted = Lay(StyleOf(kDashes, Fit), {{0, 0, 0}, {15.75, 0, 0}, {15.75, 3, 0}});
    ASSERT_EQ(fitted.size(), 4u);
    EXPECT_EQ(fitted[2], (Contour{{10.5, 0, 0}, {14, 0, 0}}));
    EXPECT_EQ(fitted[3], (Contour{{15.75, 0, 0}, {15.75, 2, 0}}));
}

using WrapModesOnScreen = WorldTest;

TEST_F(WrapModesOnScreen, EachModeDrawsItsOwnPixelsAtACorner) {
    const std::string text = Definition(
        R"(<AlongLine repeat="12"><Polyline points="0,0 8,0" weight="2" cap="none" color="#FFFFFF"/></AlongLine>)");
    // The corner is 27 units along and the third dash runs from 24 to 32, so the corner falls
    // within it.
    const LineBuffer corner = LinesOf({{6, 20, 0.5}, {33, 20, 0.5}, {33, 60, 0.5}});
    StylizationEngine& engine = *StylizationEngine::Current();

    std::vector<PixelImage> pictures;
    for (const ESymbolWrapMode wrap : {Bend, Rigid, Restart, Fit}) {
        const auto style = LineStyleCache::Current()->Acquire<char>(text.data(), text.size(), 1 / kMillimeter,
                                                                    1 / kMillimeter, wrap, true);
        StylizationParameter parameter;
        parameter.screenSpace = true;
        ASSERT_TRUE(engine.Render(&corner, &parameter, style->SymbolRes()->Symbols()));

        Clear();
        // One drawable per stroke. The lines are moved out of the results, which are not used
        // again after this loop.
        for (StrokedLines& dashes : parameter.results) {
            const auto wrapper = Make<LineBufferWrapper>();
            wrapper->SetLineBuffer(std::move(dashes.lines));
            wrapper->mStroke = Make<LineStroke>(dashes.stroke);
            wrapper->mEffect = Solid(kWhite);
            const auto item =
                engine.Render(Context(), wrapper.Get(), StylizationEngine::ScreenToWorldMatrix(Context()).Get(), true);
            // The item carries its own world matrix, and the context must have it before the item
            // is drawn.
            Context().WorldMatrix(item->WorldMatrix());
            item->Draw(Context(), true);
        }
        pictures.push_back(Picture());
        DumpPicture(pictures.back(), "wrap-mode-" + std::to_string(int(wrap)));
        // Guards the comparison below, which a blank picture among drawn ones would pass.
        EXPECT_GT(CountPixels(pictures.back(), kWhite), 100) << int(wrap);
    }
    for (std::size_t a = 0; a < pictures.size(); ++a)
        for (std::size_t b = a + 1; b < pictures.size(); ++b)
            EXPECT_GT(CountDifferences(pictures[a], pictures[b]), 0) << a << " against " << b;
}

TEST_F(LineStyles, SymbolsLieToTheLeftAsSeenAndKeepTheirDistanceAroundCorners) {
    // The symbol is as long as the whole line, 23, and runs backwards 1 unit to its side, so the
    // contour starts at the line's end and must turn once at the offset corner.
    const auto parallel = StyleOf(R"(<AlongLine repeat="30"><Polyline points="23,1 0,1"/></AlongLine>)");
    // Here y points up: left of the first segment is y = 1 and left of the second is x = 13, and
    // the two offset lines meet at (13, 1).
    EXPECT_EQ(Lay(parallel, kCorner), (Contours{{{13, 9, 0}, {13, 1, 0}, {0, 1, 0}}}));

    StylizationParameter onScreen;
    onScreen.screenSpace = true;
    // On screen y points down, so what is seen as left has the opposite sign: y = -1 and x = 15,
    // meeting at (15, -1).
    EXPECT_EQ(Lay(parallel, kCorner, std::move(onScreen)), (Contours{{{15, 9, 0}, {15, -1, 0}, {0, -1, 0}}}));
}

TEST_F(LineStyles, SymbolsAtPoints) {
    // At the line's end the symbol turns by a right angle, so its tip (2, 1) becomes (-1, 2) and
    // lands on (13, 11); unaligned it stays (2, 1) and lands on (16, 10). The middle is 23 / 2 =
    // 11.5 along. With no rule every vertex gets a symbol, and the one at the corner takes the
    // direction of the segment that leaves it.
    const std::pair<std::string, Contours> cases[] = {
        {R"(where="ends")", {{{0, 0, 0}, {2, 1, 0}}, {{14, 9, 0}, {13, 11, 0}}}},
        {R"(where="end" aligned="false")", {{{14, 9, 0}, {16, 10, 0}}}},
        {R"(where="middle")", {{{11.5, 0, 0}, {13.5, 1, 0}}}},
        {"", {{{0, 0, 0}, {2, 1, 0}}, {{14, 0, 0}, {13, 2, 0}}, {{14, 9, 0}, {13, 11, 0}}}},
    };
    for (const auto& [rule, expected] : cases)
        EXPECT_EQ(Lay(StyleOf("<AtPoints " + rule + R"(><Polyline points="0,0 2,1"/></AtPoints>)"), kCorner), expected)
            << rule;
}

TEST_F(LineStyles, DegenerateLinesAndPatternsStillShow) {
    // At this period the line would need some 2e10 repeats, so it is drawn plain instead.
    const auto tooFine = StyleOf(R"(<AlongLine repeat="1e-9"><Polyline points="0,0"/></AlongLine>)");
    EXPECT_EQ(Lay(tooFine, kCorner), Contours{kCorner});

    // A line of no length still gives one contour with both its points, in every wrap mode.
    const Contour dot = {{1, 2, 0}, {1, 2, 0}};
    for (const ESymbolWrapMode wrap : {Bend, Rigid, Restart, Fit})
        EXPECT_EQ(Lay(StyleOf(kDashes, wrap), dot), Contours{dot});
    // The point that is not a number is skipped and its neighbours are joined, giving a line of 3
    // that the first dash of 4 covers.
    EXPECT_EQ(Lay(StyleOf(kDashes), {{0, 0, 0}, {NAN, 0, 0}, {3, 0, 0}}), (Contours{{{0, 0, 0}, {3, 0, 0}}}));
}

TEST_F(LineStyles, APeriodFarLongerThanTheLineDrawsWhatItCovers) {
    const Contour line = {{0, 0, 0}, {40, 0, 0}};
    // The symbol spans -7 to 7 times the scale, so the line's start lies in the middle of a dash
    // that began before it.
    const std::string centred = R"(<AlongLine repeat="22" start="-7"><Polyline points="0,0 14,0"/></AlongLine>)";
    // Dashes span -5 to -1 and 1 to 5 times the scale. The whole line falls into the gap between
    // them and nothing is drawn, yet rendering still reports success.
    const std::string inAGap = R"(<AlongLine repeat="6" start="-5"><Polyline points="0,0 4,0"/></AlongLine>)";
    // Even the smallest scale makes a dash of 4 * 1.89 * 1000 = 7559 units against a line of 40.
    for (const double scale : {1e3, 1e6, 1e7, 1e10}) {
        const auto scaled = [&](const std::string& layers, ESymbolWrapMode wrap) {
            const std::string text = Definition(layers);
            return mCache->Acquire<char>(text.data(), text.size(), scale, scale, wrap, true);
        };
        for (const ESymbolWrapMode wrap : {Bend, Rigid, Restart}) {
            EXPECT_EQ(Lay(scaled(kDashes, wrap), line), Contours{line}) << scale;
            EXPECT_EQ(Lay(scaled(centred, wrap), line), Contours{line}) << scale;
            EXPECT_EQ(Lay(scaled(inAGap, wrap), line), Contours{}) << scale;
        }
    }
}

TEST_F(LineStyles, EachSegmentOfAPieceNamesTheSourceOfTheSegmentItRunsAlong) {
    // A dash that turns the corner is picked as the second segment where it runs along that one; so is a pattern too
    // fine to draw, which is drawn as the line itself.
    const std::string tooFine = R"(<AlongLine repeat="0.00001"><Polyline points="0,0 0.000005,0"/></AlongLine>)";
    for (const std::string& layers : {kDashes, tooFine}) {
        const LineBuffer lines = LinesOf(kCorner);
        StylizationParameter parameter;
        // Asked for explicitly, as the checks below read the source of every segment.
        parameter.keepsSources = true;
        ASSERT_TRUE(Engine().Render(&lines, &parameter, StyleOf(layers)->SymbolRes()->Symbols()));
        const LineBuffer& pieces = *parameter.results.at(0).lines;
        ASSERT_TRUE(pieces.HasSegmentSources()) << layers;

        int turning = 0;
        for (int contour = 0; contour < pieces.ContourCount(); ++contour) {
            const std::span<const vec3d> points = pieces.Contour(contour);
            // A contour of more than two points has gone around the corner.
            turning += points.size() > 2;
            for (int segment = 0; segment + 1 < int(points.size()); ++segment) {
                // The middle decides which source segment a piece runs along, because a piece's
                // end may be the corner itself, which belongs to both.
                const vec3d middle = (points[segment] + points[segment + 1]) / 2;
                EXPECT_EQ(pieces.SegmentSource(contour, segment),
                          (middle.y < 1e-9 ? SourceIndices{0, 1, 101} : SourceIndices{1, 2, 102}))
                    << layers << ": contour " << contour << ", segment " << segment;
            }
        }
        // For the dashes this is the third one, for the fine pattern the whole line. Without it
        // the test could pass on pieces that never turn.
        EXPECT_EQ(turning, 1) << layers;
    }
}

TEST_F(LineStyles, ResultsAreCollectedByStrokeWithTheirSourcesAndWithinTheBudget) {
    // The same dashes before and after a circle: the two dash layers must end up under one stroke
    // though another layer lies between them.
    const auto style = StyleOf(kDashes + R"(<AtPoints where="end"><Circle radius="1"/></AtPoints>)" + kDashes);
    const LineBuffer lines = LinesOf(kCorner);
    StylizationParameter parameter;
    parameter.keepsSources = true;
    parameter.refineLevel = 4;
    ASSERT_TRUE(Engine().Render(&lines, &parameter, style->SymbolRes()->Symbols()));

    ASSERT_EQ(parameter.results.size(), 2u);
    const LineBuffer& dashes = *parameter.results[0].lines;
    // The pen keeps its real width of 0.5 mm, about 0.945 units, although the symbol was scaled
    // down to one unit per millimetre.
    EXPECT_NEAR(parameter.results[0].stroke.weight, 0.5 * kMillimeter, 1e-9);
    // Four dashes from each of the two layers. Contour 2 starts before the corner and contour 3
    // after it, hence their line IDs 101 and 102.
    EXPECT_EQ(dashes.ContourCount(), 8);
    EXPECT_EQ(dashes.ContourSource(2).lineID, 101u);
    EXPECT_EQ(dashes.ContourSource(3).lineID, 102u);
    // Refinement level 4 divides the circle into 2^4 = 16 segments, and the closing point makes
    // 17.
    EXPECT_EQ(parameter.results[1].lines->PointCount(), 17);

    StylizationParameter ownBudget;
    // With a budget of 0 rendering reports failure, but the first contour is still delivered.
    ownBudget.budget = 0;
    EXPECT_FALSE(Engine().Render(&lines, &ownBudget, style->SymbolRes()->Symbols())) << "the caller's budget holds";
    EXPECT_EQ(ContoursOf(ownBudget).size(), 1u);

    // The engine's limit holds for its call alone: the parameter keeps its own budget for the next call.
    Engine().MaxPrimitives(0);
    StylizationParameter reused;
    EXPECT_FALSE(Engine().Render(&lines, &reused, style->SymbolRes()->Symbols()));
    EXPECT_EQ(reused.budget, StylizationParameter::kUnlimited);
    Engine().MaxPrimitives(StylizationParameter::kUnlimited);
    // The parameter still holds the contour of the failed call, so it is emptied before it is used
    // again.
    reused.results.clear();
    EXPECT_TRUE(Engine().Render(&lines, &reused, style->SymbolRes()->Symbols()));

    Engine().MaxPrimitives(0);
    StylizationParameter limited;
    EXPECT_FALSE(Engine().Render(&lines, &limited, style->SymbolRes()->Symbols()));
    EXPECT_EQ(ContoursOf(limited).size(), 1u);
}

/// Takes every text to be 3 units long, and notes where it goes.
class TextNoter : public GeometryRenderer {
public:
    void RealizeStyleBounds(SE_RenderStyle* style) override {
        // Expects the text to be the style's last primitive, and std::get throws if that is
        // anything else. Widening the style's bounds is what makes the pattern longer.
        auto& text = std::get<SE_RenderText>(style->primitives.back());
        text.bounds = {vec2f(text.anchor), vec2f(text.anchor) + vec2f(3, 1)};
        style->bounds.IncludeBox(text.bounds);
    }
    void DrawScreenText(const SE_RenderText&, const SE_Matrix* transform, const vec3d& anchor, bool,
                        StylizationParameter*) override {
        // Notes the anchor after the transform, which is its place on the line.
        mPlaces.push_back(QEL::TransformPoint(anchor, *transform));
    }

    Contour mPlaces;
};

TEST_F(LineStyles, MeasuredTextLengthensThePatternAndIsLeftOutWhereItDoesNotFit) {
    const auto noter = Make<TextNoter>();
    // Installed before the style is made, so that the made-up text size is in force both when the
    // pattern is measured and when it is drawn.
    Engine().Renderer(noter.Get());
    Lay(StyleOf(R"(<AlongLine><Polyline points="0,0 4,0"/><Text at="5,1" height="1">A</Text></AlongLine>)"),
        {{0, 0, 0}, {10, 0, 0}, {10, 13, 0}});
    Engine().Renderer(nullptr);

    // The text runs from 5 to 8 and no repeat is given, so the pattern repeats every 8. The second
    // text starts at 13, which is 3 up the second segment and 1 to its left, at (9, 3). A third
    // would span 21 to 24 and the line ends at 23.
    ASSERT_EQ(noter->mPlaces.size(), 2u);
    EXPECT_TRUE(IsNear(noter->mPlaces[0], {5, 1, 0}, 1e-5));
    EXPECT_TRUE(IsNear(noter->mPlaces[1], {9, 3, 0}, 1e-5));
}

/// Notes the outlines of the filled parts of symbols, which lines otherwise leave out.
class PolygonNoter : public GeometryRenderer {
public:
    void DrawScreenPolygon(const LineBuffer* outline, StylizationParameter*, const SE_Matrix*,
                           std::uint32_t color) override {
        // The outline is noted without applying the matrix; the places expected below are those it
        // already has.
        AppendContours(*outline, mOutlines);
        mColors.push_back(color);
    }

    Contours mOutlines;
    std::vector<std::uint32_t> mColors;
};

TEST_F(LineStyles, FilledPartsTurnWithTheLineAndAreLeftOutWhereTheyDoNotFit) {
    const auto noter = Make<PolygonNoter>();
    Engine().Renderer(noter.Get());
    Lay(StyleOf(R"(<AlongLine repeat="5"><Polygon points="0,0 2,0 2,1" color="#FF0000"/></AlongLine>)"),
        {{0, 0, 0}, {8, 0, 0}, {8, 10, 0}});
    Engine().Renderer(nullptr);

    // Triangles start at 0, 5, 10 and 15 along the line. The one at 10 lies 2 up the second
    // segment, turned by a right angle, so its tip (2, 1) lands on (7, 4). Each outline repeats
    // its first point at the end.
    EXPECT_EQ(noter->mOutlines, (Contours{{{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {0, 0, 0}},
                                          {{5, 0, 0}, {7, 0, 0}, {7, 1, 0}, {5, 0, 0}},
                                          {{8, 2, 0}, {8, 4, 0}, {7, 4, 0}, {8, 2, 0}},
                                          {{8, 7, 0}, {8, 9, 0}, {7, 9, 0}, {8, 7, 0}}}));
    // A colour written without alpha is taken as opaque.
    EXPECT_THAT(noter->mColors, testing::Each(0xFFFF0000u));
}

/// Notes all that the styles draw: lines, filled outlines and texts.
class Recorder : public GeometryRenderer {
public:
    void DrawScreenPolygon(const LineBuffer* outline, StylizationParameter*, const SE_Matrix*,
                           std::uint32_t color) override {
        AppendContours(*outline, mOutlines);
        mColors.push_back(color);
    }
    void DrawScreenText(const SE_RenderText& text, const SE_Matrix* transform, const vec3d& anchor, bool,
                        StylizationParameter*) override {
        mTexts.emplace_back(text.content, QEL::TransformPoint(anchor, *transform));
    }

    Contours mOutlines;
    std::vector<std::uint32_t> mColors;
    std::vector<std::pair<std::wstring, vec3d>> mTexts;
};

/// What one road of loading gives: the symbolizations and the reader's verdict.
struct Loaded {
    SymbolResource::List symbolizations;
    bool succeeded = false;
    std::string error;
};

/// The symbol model's road: the reader with narrow paths, one instance used along lines in a composite, and the
/// visitor that converts it.
Loaded ThroughTheModel(const std::function<void(QrmParser::SAX2Parser&)>& parse) {
    QrmParser::SAX2Parser parser;
    parse(parser);
    Loaded loaded{{}, parser.GetSucceeded(), parser.GetErrorMessage()};

    QrmModel::CompositeSymbolization composite;
    auto* const instance = new QrmModel::SymbolInstance;
    // The composite takes ownership of the instance, so the raw pointer is used below but not
    // deleted here.
    composite.GetSymbolCollection()->Adopt(instance);
    instance->AdoptSymbolDefinition(parser.DetachSymbolDefinition());
    instance->SetUsageContext(2);

    std::vector<SE_Symbolization*> converted;
    SE_StyleVisitor(nullptr, nullptr).Convert(converted, &composite);
    // The visitor hands over objects on the heap. Their contents are moved into the list and the
    // emptied shells deleted.
    for (SE_Symbolization* symbolization : converted) {
        loaded.symbolizations.push_back(std::move(*symbolization));
        delete symbolization;
    }
    return loaded;
}

/// Our own road: the reader's definition made straight into a symbolization.
Loaded Directly(const std::function<void(SAX2Parser&)>& parse) {
    SAX2Parser parser;
    parse(parser);
    Loaded loaded{{}, parser.GetSucceeded(), parser.GetErrorMessage()};
    // A failed parse yields no definition and leaves the list empty.
    if (const std::optional<SymbolDefinition> definition = parser.DetachSymbolDefinition())
        loaded.symbolizations.emplace_back(*definition);
    return loaded;
}

/// Everything that drawing `symbolizations` along a corner gives, with the line made in the form the symbol model's
/// callers use or in our own. Every style is first evaluated at `scale` unless that is 0.
std::string Drawn(StylizationEngine& engine, SymbolResource::List symbolizations, double scale, bool modelForms) {
    const auto recorder = Make<Recorder>();
    engine.Renderer(recorder.Get());
    // The list is a copy, so evaluating it here does not carry over to the caller's, which is
    // drawn again at other scales.
    for (SE_Symbolization& symbolization : symbolizations)
        for (SE_Style& style : symbolization.styles)
            if (scale > 0) style.Evaluate({*recorder, {scale, scale}, kMillimeter});

    const Contour points = {{0, 0, 1}, {60, 0, 1}, {60, 45, 2}, {20, 45, 2}};
    LineBuffer modelLines(100, 0, true);
    LineBuffer ourLines;
    modelLines.MoveTo(points[0].x, points[0].y, points[0].z, 7, 8, 9);
    ourLines.MoveTo(points[0], {7, 8, 9});
    // Both buffers receive the same points and source indices, so a difference in the output comes
    // from the buffer's form or the symbols.
    for (std::uint32_t i = 1; i < points.size(); ++i) {
        modelLines.LineTo(points[i].x, points[i].y, points[i].z, i - 1, i, 100 + i);
        ourLines.LineTo(points[i], {i - 1, i, 100 + i});
    }
    StylizationParameter parameter;
    parameter.keepsSources = true;
    parameter.refineLevel = 3;
    const bool rendered = engine.Render(modelForms ? &modelLines : &ourLines, &parameter, &symbolizations);
    engine.Renderer(nullptr);

    // Everything is written as text so that one string comparison covers it all and a failure
    // shows where the two differ.
    std::ostringstream out;
    out << rendered << " " << symbolizations.size() << "\n";
    for (const SE_Symbolization& symbolization : symbolizations)
        out << symbolization.sizedInDeviceUnits << " " << symbolization.styles.size() << "\n";
    for (const auto& [lines, stroke] : parameter.results) {
        // Colours are printed in hexadecimal, and the stream is set back at once because the
        // integers after them would otherwise follow suit.
        out << std::hex << stroke.color << std::dec << " " << stroke.weight << " " << int(stroke.startCap) << " "
            << int(stroke.join) << " " << stroke.miterLimit << ":";
        Contours contours;
        // Starts from an empty list for each stroke, which keeps contours[i] in step with contour
        // i of the lines.
        AppendContours(*lines, contours);
        for (int i = 0; i < lines->ContourCount(); ++i) {
            const SourceIndices source = lines->ContourSource(i);
            out << " [" << source.start << " " << source.end << " " << source.lineID << "]";
            for (const vec3d& point : contours[i])
                out << " " << point.x << "," << point.y << "," << point.z;
        }
        out << "\n";
    }
    // Outlines and colours are pushed in the same call, so one index serves both.
    for (std::size_t i = 0; i < recorder->mOutlines.size(); ++i) {
        out << std::hex << recorder->mColors[i] << std::dec << ":";
        for (const vec3d& point : recorder->mOutlines[i])
            out << " " << point.x << "," << point.y;
        out << "\n";
    }
    for (const auto& [content, anchor] : recorder->mTexts)
        out << ToUTF8(content) << " at " << std::round(anchor.x * 1000) / 1000 << ","
            << std::round(anchor.y * 1000) / 1000 << "\n";
    return out.str();
}

TEST_F(LineStyles, TheSymbolModelsRoadGivesWhatOurOwnGives) {
    // Five good definitions, then two faulty ones: an element that is never closed and a root of
    // another name.
    std::vector<std::string> texts = {
        Definition(kDashes),
        Definition(R"(<AlongLine repeat="9" start="2" wrap="restart"><Polyline points="0,0 3,1 5,0" cap="square"
                      join="miter" miterLimit="3" color="#8000FF00"/></AlongLine>)"),
        Definition(R"(<AlongLine repeat="8" wrap="fit"><Polygon points="0,0 2,0 2,1" color="#FF0000"/>
                      <Circle radius="1" weight="0.3"/></AlongLine>)"),
        Definition(R"(<AlongLine wrap="rigid"><Polyline points="0,0 4,0"/><Text at="5,1" height="2">Ab</Text>
                      </AlongLine><AtPoints where="ends" aligned="false"><Circle radius="2"/></AtPoints>)"),
        R"(<SymbolDefinition units="device"><AtPoints where="middle"><Polyline points="0,0 2,1"/></AtPoints>
           </SymbolDefinition>)",
        Definition("<AlongLine>"),
        "<Other/>",
    };
    for (const std::string name : {"CenterLine", "Dashed", "Dotted", "Fence", "GasMain"})
        texts.push_back(":/symbols/" + name + ".xml");
    texts.push_back(ToUTF8(mFile));
    texts.push_back(ToUTF8(mFolder.Path("absent.xml")));

    int drawn = 0;
    for (const std::string& text : texts) {
        // A definition starts with a tag and a path does not.
        const bool isFile = text.front() != '<';
        const std::wstring wide = FromUTF8(text);
        std::vector<std::pair<Loaded, Loaded>> roads;
        if (isFile) {
            // Paths go in narrow on the model's road and wide on the other; texts are tried in
            // both widths on both roads.
            roads.emplace_back(ThroughTheModel([&](auto& parser) { parser.ParseFile(text); }),
                               Directly([&](auto& parser) { parser.ParseFile(wide); }));
        } else {
            roads.emplace_back(ThroughTheModel([&](auto& parser) { parser.ParseString(text.data(), text.size()); }),
                               Directly([&](auto& parser) { parser.ParseString(std::string_view(text)); }));
            roads.emplace_back(ThroughTheModel([&](auto& parser) { parser.ParseString(wide.data(), wide.size()); }),
                               Directly([&](auto& parser) { parser.ParseString(std::wstring_view(wide)); }));
        }
        for (auto& [model, ours] : roads) {
            ASSERT_EQ(model.succeeded, ours.succeeded) << text;
            EXPECT_EQ(model.error, ours.error) << text;
            drawn += model.succeeded;
            // At 0 the styles reach the engine unevaluated, so rendering itself has to work out
            // their size.
            for (const double scale : {0.0, 1.0, 2.5}) {
                const std::string expected = Drawn(Engine(), ours.symbolizations, scale, false);
                EXPECT_EQ(Drawn(Engine(), model.symbolizations, scale, true), expected) << text << " at " << scale;
                // The second drawing feeds our own buffer to the model's symbols, which separates
                // a fault in the symbols from one in the buffer.
                EXPECT_EQ(Drawn(Engine(), model.symbolizations, scale, false), expected) << text << " at " << scale;
            }
        }
        if (!isFile) continue;

        // Files are also loaded through the engine. The absent one must give null for both path
        // types, and the rest must draw like the directly parsed definition.
        const AutoPtr<SymbolResource> loaded = Engine().LoadXML(text.c_str());
        const AutoPtr<SymbolResource> wideLoaded = Engine().LoadXML(wide.c_str());
        ASSERT_EQ(bool(loaded), roads[0].second.succeeded) << text;
        ASSERT_EQ(bool(wideLoaded), bool(loaded)) << text;
        if (loaded) {
            EXPECT_EQ(Drawn(Engine(), *loaded->Symbols(), 1, true),
                      Drawn(Engine(), roads[0].second.symbolizations, 1, false))
                << text;
        }
    }
    // Five good texts on two roads each make 10, and the five built-in files with the temporary
    // one make 6.
    EXPECT_EQ(drawn, 16) << "each definition but the two faulty texts and the absent file, on each of its roads";
}

/// Real fonts, where no face is named in the default one of text styles.
class SymbolText : public WorldTest {
protected:
    // The text system needs the device, which the base class has ready by now. The destructor
    // below runs before the base's, so the device outlives the text system.
    SymbolText() { Text::TextSystem::Initialize(&Device()); }
    ~SymbolText() override { Text::TextSystem::ShutDown(); }
};

TEST_F(SymbolText, TakesTheRoomOfItsTextAndIsPlacedAlongTheLine) {
    const std::string text = Definition(R"(<AlongLine><Polyline points="0,0 4,0"/><Text at="5,0" height="3">AB</Text>
                                           </AlongLine>)");
    const auto style = LineStyleCache::Current()->Acquire<char>(text.data(), text.size(), 1 / kMillimeter,
                                                                1 / kMillimeter, AsDefined, true);
    const SE_RenderStyle& evaluated = *style->SymbolRes()->Symbols()->at(0).styles.at(0).RenderStyle();
    // The text is the second primitive, after the line.
    const _Box2 measured = std::get<SE_RenderText>(evaluated.primitives.at(1)).bounds;
    EXPECT_NEAR(measured.mMin.x, 5, 0.5);
    EXPECT_GT(measured.Width(), 2);
    EXPECT_LT(measured.Width(), 8);
    EXPECT_EQ(evaluated.bounds.mMax.x, measured.mMax.x) << "the text widens the symbol, and so its repetition";
    // With no repeat in the definition, the symbol's own width is the period.
    EXPECT_EQ(evaluated.LineStyle()->repeat, evaluated.bounds.Width());

    const LineBuffer lines = LinesOf({{0, 0, 0}, {100, 0, 0}});
    StylizationParameter parameter;
    parameter.screenSpace = true;
    ASSERT_TRUE(StylizationEngine::Current()->Render(&lines, &parameter, style->SymbolRes()->Symbols()));

    const double period = evaluated.LineStyle()->repeat;
    // Text i fits if i * period plus its right edge is at most 100. With an edge and period of 9,
    // say, that is floor(91 / 9) + 1 = 11 texts.
    ASSERT_EQ(parameter.nodes.size(), std::size_t(std::floor((100 - measured.mMax.x) / period)) + 1);
    for (std::size_t i = 0; i < parameter.nodes.size(); ++i) {
        auto& node = *InterfaceCast<Text::PlainTextNode>(parameter.nodes[i].Get());
        // Every text starts 5 into its own repetition, and its node is as wide as the text
        // measured beforehand.
        EXPECT_NEAR(node.WorldMatrix()->Values().Origin().x, 5 + double(i) * period, 1e-3);
        EXPECT_NEAR(node.Extent().Width(), measured.Width(), 1e-3);
    }
}

TEST_F(LineStyles, FilesAndStreamsOfBothWidthsAgree) {
    const std::wstring wide = FromUTF8(Definition(kDashes));
    const Contours fromFile =
        Lay(mCache->Acquire(mFile.c_str(), 1 / kMillimeter, 1 / kMillimeter, Bend, false, true), kCorner);
    EXPECT_EQ(Lay(StyleOf(kDashes), kCorner), fromFile);
    EXPECT_EQ(
        Lay(mCache->Acquire<wchar_t>(wide.data(), wide.size(), 1 / kMillimeter, 1 / kMillimeter, Bend, true), kCorner),
        fromFile);

    EXPECT_FALSE(StyleOf("<AlongLine>"));
    EXPECT_FALSE(mCache->Acquire(mFolder.Path("absent.xml").c_str(), 1, 1, Bend, false, true));
    // Just the style from the file is counted. Those made from memory are not kept in the cache,
    // nor are the failed ones.
    EXPECT_EQ(mCache->Count(), 1);

    for (const std::wstring name : {L"CenterLine", L"Dashed", L"Dotted", L"Fence", L"GasMain"}) {
        // Made without the cache and never evaluated, so rendering has to do that on first use.
        const auto unevaluated =
            Make<LineStyle>(Engine().LoadXML((L":/symbols/" + name + L".xml").c_str()).Get(), 1, 1, true);
        ASSERT_TRUE(unevaluated->SymbolRes()) << ToUTF8(name);
        EXPECT_GT(Lay(unevaluated, {{0, 0, 0}, {200, 0, 0}}).size(), 2u);
    }
}

TEST_F(LineStyles, TheirReachHoldsEverySymbolThatTheyLayAlongABentLine) {
    const Contour path = {{0, 0, 0}, {60, 0, 0}, {60, 45, 0}, {15, 75, 0}};
    // What `Lay` rounds the laid points by.
    const double kRounding = 1e-3;
    const auto distanceToPath = [&](const vec3d& point) {
        double nearest = std::numeric_limits<double>::infinity();
        for (std::size_t i = 1; i < path.size(); ++i) {
            const vec3d along = path[i] - path[i - 1];
            // The position of the nearest point as a share of the segment, held between 0 and 1 so
            // that it stays on the segment. A point at (70, 0) gives 1.17 on the first one, which
            // becomes 1 and a distance of 10. Segments of no length would divide by zero; this
            // path has none.
            const double t = std::clamp(Dot(point - path[i - 1], along) / Dot(along, along), 0.0, 1.0);
            nearest = std::min(nearest, Distance(point, path[i - 1] + along * t));
        }
        return nearest;
    };
    for (const std::wstring name : {L"CenterLine", L"Dashed", L"Dotted", L"Fence", L"GasMain"})
        for (const auto& [scale, screenSpace] : {std::pair(1.0, true), {3.0, true}, {30.0, false}}) {
            SCOPED_TRACE(ToUTF8(name) + " at " + std::to_string(scale));
            const auto style =
                mCache->Acquire((L":/symbols/" + name + L".xml").c_str(), scale, scale, AsDefined, false, screenSpace);
            const LineStyle::SymbolReach reach = style->ReachOfSymbols();
            // An infinite reach would pass every comparison below.
            EXPECT_TRUE(std::isfinite(reach.symbols) && std::isfinite(reach.pens));
            for (const Contour& symbol : Lay(style, path))
                for (const vec3d& point : symbol)
                    EXPECT_LE(distanceToPath(point), reach.symbols + kRounding);
        }

    // Drawn unevaluated, a style takes its size only then.
    const auto unevaluated = Make<LineStyle>(Engine().LoadXML(L":/symbols/Fence.xml").Get(), 1, 1, true);
    // Until the size is known the reach is infinite, so a caller that skips lines by their reach
    // skips none too early.
    EXPECT_EQ(unevaluated->ReachOfSymbols().symbols, std::numeric_limits<double>::infinity());
}

TEST_F(LineStyles, TheCacheSharesReloadsAndAges) {
    const auto acquire = [&](ESymbolWrapMode wrap, bool reload = false) {
        // One file and one pair of scales throughout, so that styles differ by wrap mode or by
        // reloading alone.
        return mCache->Acquire(mFile.c_str(), 0.5, 2, wrap, reload, true);
    };
    std::array<AutoPtr<LineStyle>, 4> shared;
    // The threads also draw with the style they get, so its first evaluation is shared between
    // them too. Each writes its own slot.
    RunOnThreads(shared.size(), [&](int thread) { Lay(shared[thread] = acquire(Bend), kCorner); });
    EXPECT_THAT(shared, testing::Each(shared[0]));
    EXPECT_EQ(TextOf(shared[0]->Name()), mFile + L"ScaleX0.5ScaleY2WrapMode11");

    const Contours bent = Lay(shared[0], kCorner);
    EXPECT_NE(Lay(acquire(Restart), kCorner), bent);
    // Asking for another wrap mode of the same file must not change the style already handed out.
    EXPECT_EQ(Lay(shared[0], kCorner), bent);

    mFolder.Write("dashes.xml", Definition(R"(<AtPoints where="end"><Polyline points="0,0"/></AtPoints>)"));
    // This wrap mode is asked for the first time, yet the old dashes come back: the file's
    // contents are kept apart from the styles and read again just on request.
    EXPECT_EQ(Lay(acquire(AsDefined), kCorner), bent);
    // The new definition is a single point at the line's end, hence one contour.
    EXPECT_EQ(Lay(acquire(AsDefined, true), kCorner).size(), 1u);

    EXPECT_EQ(mCache->FreeCrawl(Sys::FrameStamp()), 0);
    // Long past the age limit two styles go. The one for Bend stays because the array above still
    // holds it, and it is found again at the same address.
    EXPECT_EQ(mCache->FreeCrawl(Sys::FrameStamp() + 100 * mCache->AgeLimit()), 2);
    EXPECT_EQ(acquire(Bend), shared[0]);
    EXPECT_EQ(mCache->Clone()->Count(), 0);
}

TEST_F(LineStyles, WrapModesThatCannotBeSetAreReported) {
    const CapturedReports reports;
    const auto style =
        StyleOf(R"(<AlongLine wrap="fit"><Circle radius="1"/></AlongLine><AtPoints><Circle radius="1"/></AtPoints>)",
                ESymbolWrapMode(5));
    EXPECT_EQ(style->SymbolRes()->Symbols()->at(0).styles[0].RenderStyle()->LineStyle()->wrap, SE_WrapMode::Bend);

    Engine().ActivateRenderer(ERendererType::None);
    // A wrap mode can be set even with no renderer active, and doing so reports nothing.
    EXPECT_TRUE(StyleOf(kDashes, Fit));
    // A resource without any symbols has nothing to set the mode on.
    LineStyleCache::SetWrapMode(Make<SymbolResource>().Get(), Fit);
    EXPECT_THAT(reports.Errors(), testing::ElementsAre("Wrap mode not supported!", "Symbol types not supported!"));
}

} // namespace
} // namespace QEL::Testing
