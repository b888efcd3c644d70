#include <qel/platform/fonts/freetype/FreeTypeFontDevice.h>
#include <qel/platform/objects/models/curves/ListOfCurves.h>
#include <qel/platform/objects/support/ScopeGuard.h>
#include <qel/stages/renderers/StageRenderer.h>
#include <qel/stages/scene/Draw3dStage.h>
#include <qel/text/metrics/TextUtilities.h>
#include <qel/toolkit/worlds/BSPWorld.h>
#include <support/AllocationFaults.h>
#include <support/Cameras.h>
#include <support/HostileMarkup.h>
#include <support/Pictures.h>
#include <support/TextNodeTest.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <ctime>
#include <cwchar>
#include <filesystem>
#include <functional>
#include <iostream>
#include <limits>
#include <map>
#include <optional>
#include <thread>

namespace QEL::Testing {
namespace {

using namespace Text;
using namespace testing;

#if defined(NDEBUG) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
constexpr bool kIsTimed = true;
#else
constexpr bool kIsTimed = false; // Unoptimised or watched code is slower by a factor that says nothing.
#endif

/// The processor time of this thread, which other work on a busy machine does not lengthen as it does the clock's.
double ThreadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + 1e-9 * double(now.tv_nsec);
}

class HostileText : public TextNodeTest {
protected:
    /// A stage that draws `world` into the fixture's targets, through a renderer of its own.
    std::pair<AutoPtr<Graphics::Draw3dStage>, AutoPtr<Graphics::StageRenderer>>
    StageOf(const AutoPtr<Graphics::BSPWorld>& world) {
        auto stage = Make<Graphics::Draw3dStage>(&Device());
        EXPECT_TRUE(stage->Initialize(true));
        stage->SetArgument("World"_id, world);
        stage->SetArgument("Camera"_id, OrthoCamera(kSide, kSide));
        stage->SetArgument("Target"_id, ColorTarget());
        stage->SetArgument("DepthStencil"_id, DepthTarget());
        auto renderer = Make<Graphics::StageRenderer>(&Device(), stage);
        return {std::move(stage), std::move(renderer)};
    }
};

TEST_F(HostileText, AMegabyteOfMarkupLaysOutQuicklyInLittleMoreThanItsSize) {
    constexpr std::size_t kSize = 1 << 20;
    constexpr double kLargestBytesPerCharacter = 200, kLongestSeconds = 1;

    // A newline costs the most: a line of its own, with its record, its placement, its place in the line list and a
    // run, which gives the line its height.
    const std::vector<HostileMarkup> cases = HostileMarkups(kSize);

    // On a busy machine even a thread's processor time stretches (shared caches, a slower clock), so a layout that
    // takes too long is laid out afresh up to twice more and held to its fastest try.
    constexpr int kTries = 3;
    for (const auto& [name, markup, width, face] : cases) {
        SCOPED_TRACE(name);
        double fastest = std::numeric_limits<double>::infinity();
        for (int attempt = 0; attempt < kTries; ++attempt) {
            const auto node = NodeOf(markup, width, face);
            const double start = ThreadSeconds();
            const double bytes = double(PeakBytesOf([&] { EXPECT_FALSE(node->Extent().IsEmpty()); }));
            fastest = std::min(fastest, ThreadSeconds() - start);
            if (attempt == 0) {
                EXPECT_LT(bytes / double(markup.size()), kLargestBytesPerCharacter);
            }
            if (!kIsTimed || fastest < kLongestSeconds) break;
        }
        if (kIsTimed) {
            EXPECT_LT(fastest, kLongestSeconds);
        }
    }
}

TEST_F(HostileText, LayingOutAWrappedTextAgainAndAgainHoldsNoMoreThanTheFirstLayout) {
    // Each layout joins the lines that the last one wrapped and wraps them anew: the places of the lines given up
    // serve the new ones.
    const auto node = NodeOf(Repeated(L"word ", 1 << 14), 50);
    const std::size_t lines = LaidOut(*node).TextLineCount();
    ASSERT_GT(lines, 1000u);
    node->InvalidStructure();
    ASSERT_EQ(LaidOut(*node).TextLineCount(), lines);
    const std::size_t held = LiveBytes();

    for (int i = 0; i < 10; ++i) {
        node->InvalidStructure();
        ASSERT_EQ(LaidOut(*node).TextLineCount(), lines);
    }
    EXPECT_LE(LiveBytes(), held);
}

TEST_F(HostileText, EscapesAndFieldsOfOneStyleJoinTheirRun) {
    const struct {
        const wchar_t* markup;
        std::vector<std::wstring> runs;
    } cases[] = {
        {L"a\\\\b\\\\c", {L"a\\b\\c"}},
        {L"%<x>%%<y>%\\U+00e9", {L"xy\u00e9"}},
        {L"a{b}{\\C1;c}d", {L"ab", L"c", L"d"}},
        {L"a\\Pb\\\\", {L"a", L"b\\"}},
    };
    for (const auto& [markup, expected] : cases) {
        const auto node = NodeOf(markup);
        std::vector<std::wstring> runs;
        for (const ATextRun& run : LaidOut(*node).Runs())
            if (run.Length() > 0) runs.emplace_back(run.Text());
        EXPECT_EQ(runs, expected) << ToUTF8(markup);
    }
}

TEST_F(HostileText, RunningOutOfMemoryAnywhereIsReportedAndTheNextTryLaysOutAsBefore) {
    // Wrapped lines, paragraphs, tabs, substitutes and a background: every step of setting a text allocates.
    const std::wstring markup = Repeated(LR"(ab\\cd {\C1;e\U+4E00})"
                                         L"\t"
                                         LR"(f\Pgh ij\~k )",
                                         1 << 14);
    mStyle.BackgroundColor = kGreen;
    const _Box2 expected = NodeOf(markup, 300)->Extent();
    ASSERT_FALSE(expected.IsEmpty());

    int failures = 0;
    // Parsing fails below about a quarter of a megabyte, layout above.
    for (std::size_t budget = 1 << 12; budget < std::size_t(1) << 28; budget += budget / 2) {
        SCOPED_TRACE(budget);
        const auto node = NodeOf(markup, 300);
        _Box2 extent;
        auto memory = MemoryRunsOut::AfterBytes(budget);
        const bool thrown = HasThrown([&] { extent = node->Extent(); });
        memory.End();
        EXPECT_FALSE(thrown);

        if (extent.IsEmpty()) {
            ++failures;
            EXPECT_THAT(TakeErrors(), ElementsAre(HasSubstr("out of memory.")));
        }
        EXPECT_EQ(node->Extent(), expected);
    }
    EXPECT_GT(failures, 2);
}

TEST_F(HostileText, RunningOutOfMemoryWhileMakingWhatIsDrawnOrACopyIsReportedAndTheNextTryMakesIt) {
    const std::wstring markup = Repeated(LR"(%<Date and Time>% ab\\cd {\C1;e\U+4E00}\Pf )", 1 << 12);
    mStyle.BackgroundColor = kGreen;

    int failures = 0;
    for (std::size_t budget = 1 << 12; budget < std::size_t(1) << 26; budget += budget / 2) {
        SCOPED_TRACE(budget);
        const auto node = NodeOf(markup, 300);
        ASSERT_FALSE(node->Extent().IsEmpty());
        bool realized = false;
        auto memory = MemoryRunsOut::AfterBytes(budget);
        const bool thrown = HasThrown([&] { realized = node->TextRealization(Context()); });
        memory.End();
        EXPECT_FALSE(thrown);

        if (!realized) {
            ++failures;
            EXPECT_THAT(TakeErrors(), ElementsAre(HasSubstr("out of memory.")));
        }
        EXPECT_TRUE(node->TextRealization(Context()));

        // A copy of the laid-out text, which a host may ask for.
        std::unique_ptr<CommonFullText> copy;
        auto copyMemory = MemoryRunsOut::AfterBytes(budget);
        const bool copyThrown = HasThrown([&] { copy = node->CopyInternalRepresentation(); });
        copyMemory.End();
        EXPECT_FALSE(copyThrown);
        if (!copy) {
            ++failures;
            EXPECT_THAT(TakeErrors(), ElementsAre(HasSubstr("CopyInternalRepresentation: out of memory.")));
        } else {
            EXPECT_EQ(copy->TextLineCount(), node->InternalRepresentation()->TextLineCount());
        }
    }
    EXPECT_GT(failures, 4);
}

TEST_F(HostileText, RunningOutOfMemoryWhileMeasuringOrOutliningIsReported) {
    const std::wstring plain = Repeated(L"abc def ", 1 << 12);
    const auto node = NodeOf(plain, 300);
    ASSERT_TRUE(node->TextRealization(Context()));
    _Box2 cell, ink;
    ASSERT_TRUE(TextUtilities::GetTextExtents(mStyle, true, plain, 1, 0, &cell, &ink, nullptr));
    const _Box2 expected = cell;

    int failures = 0;
    for (std::size_t budget = 1 << 10; budget < std::size_t(1) << 24; budget += budget / 2) {
        SCOPED_TRACE(budget);
        bool measured = false, thrown = false;
        AutoPtr<ListOfCurves<float>> curves;
        cell = {};
        auto memory = MemoryRunsOut::AfterBytes(budget);
        try {
            measured = TextUtilities::GetTextExtents(mStyle, true, plain, 1, 0, &cell, &ink, nullptr);
            curves = node->OutlineCurves();
        } catch (...) {
            thrown = true;
        }
        memory.End();

        EXPECT_FALSE(thrown);
        EXPECT_EQ(measured, cell == expected);
        const std::vector<std::string> errors = TakeErrors();
        if (!measured || !curves) ++failures;
        EXPECT_EQ(errors.size(), std::size_t(!measured) + std::size_t(!curves));
        for (const std::string& error : errors)
            EXPECT_THAT(error, HasSubstr("out of memory."));
    }
    EXPECT_GT(failures, 4);
    EXPECT_TRUE(node->OutlineCurves());
}

TEST(MemoryRunsOut, ForEveryThread) {
    // What the frames below rely on, whether or not a busy machine lets the walk's helpers run in them.
    std::atomic<bool> isShort = false, refused = false;
    std::thread other([&] {
        isShort.wait(false);
        try {
            ::operator delete(::operator new(16)); // called as a function, which no compiler may leave out
        } catch (const std::bad_alloc&) {
            refused = true;
        }
    });
    auto memory = MemoryRunsOut::AfterAllocations(0);
    isShort = true;
    isShort.notify_all();
    other.join();
    const bool hasRefusedElsewhere = memory.HasRefusedElsewhere();
    memory.End();
    EXPECT_TRUE(refused);
    EXPECT_TRUE(hasRefusedElsewhere);
}

TEST(MemoryRunsOut, ForOurCodeAndWhatTheStandardLibraryAsksForOnItsBehalf) {
    bool othersThrown = true, othersRefused = true, standardThrown = false;
    {
        const auto memory = MemoryRunsOut::AfterAllocations(0);
        // Another library's own code makes the text, as a driver's compiler makes its programs.
        othersThrown = HasThrown([] { (void)fmt::format("{:>64}", "made by another library"); });
        othersRefused = memory.HasRefused();
        // The standard library's own code splits the path into its parts, for ours.
        standardThrown = HasThrown([] { return std::filesystem::path("a/b"); });
    }
    EXPECT_FALSE(othersThrown);
    EXPECT_FALSE(othersRefused);
    EXPECT_TRUE(standardThrown);
}

TEST_F(HostileText, AFrameThatRunsOutOfMemoryIsReportedAndTheNextFrameDrawsAsBefore) {
    // The stages, the walk, the node's caches and the text all allocate on the thread that draws the frame, which
    // also walks in a parallel walk.
    const auto world = Make<Graphics::BSPWorld>();
    world->Add(NodeOf(LR"(Frame {\C1;of} text\Pand \Lmore)").Get());
    const auto [stage, renderer] = StageOf(world);
    ASSERT_TRUE(renderer->RenderFrame());
    const Devices::PixelImage expected = Picture();

    for (const bool parallel : {false, true}) {
        SCOPED_TRACE(parallel ? "parallel walk" : "serial walk");
        stage->MultiThreaded(parallel);
        int failedFrames = 0;
        bool hasFailedElsewhere = false;
        // On a busy machine the walk's helpers may wake only after the frame has failed: a parallel walk gives them
        // several nodes to take and tries again until one of them has run out too.
        const int sweeps = parallel ? 4 : 1;
        const std::size_t freshCount = parallel ? 8 : 1;
        for (int sweep = 0; sweep < sweeps && !(parallel && hasFailedElsewhere); ++sweep) {
            // From the first allocation on, memory is gone for the rest of the frame, on every thread (the walk's
            // helpers and the render thread too): what unwinds must not need any.
            for (std::size_t allowed = 0; allowed < 20000; allowed += allowed / 4 + 1) {
                SCOPED_TRACE(allowed);
                std::vector<decltype(NodeOf(L""))> fresh; // realized in the frame
                for (std::size_t i = 0; i < freshCount; ++i) {
                    fresh.push_back(NodeOf(L"Another"));
                    world->Add(fresh.back().Get());
                }
                bool drawn = false, thrown = false;
                auto memory = MemoryRunsOut::AfterAllocations(allowed);
                try {
                    drawn = renderer->RenderFrame();
                } catch (...) {
                    thrown = true;
                }
                hasFailedElsewhere |= memory.HasRefusedElsewhere();
                memory.End();
                // The render thread's reports of the frame are in before they are taken.
                Device().Finish();

                EXPECT_FALSE(thrown);
                // Where even the report finds no memory, the frame answers false without one.
                failedFrames += !drawn;
                EXPECT_THAT(TakeErrors(), Each(HasSubstr("out of memory")));

                for (const auto& node : fresh)
                    world->Remove(node.Get());
                ASSERT_TRUE(renderer->RenderFrame());
                EXPECT_EQ(CountDifferences(Picture(), expected, 0), 0);
            }
        }
        EXPECT_GT(failedFrames, 0);
        // Whether the walk's helpers ran out too depends on whether the machine let them run before the frame failed;
        // that every thread runs out is the test above's.
        if (parallel && !hasFailedElsewhere)
            std::cout << "The walk's helpers never ran out: the machine kept them idle.\n";
    }
}

/// Keeps reports without asking for memory, as a host's log may, so that a frame out of memory can still tell them.
class ReportsWithoutMemory final : private IReportHandler {
public:
    ReportsWithoutMemory() : mPrevious(ObjModel::SetReportHandler(this)) { mReports.reserve(kMaxReports); }
    ReportsWithoutMemory(const ReportsWithoutMemory&) = delete;
    ReportsWithoutMemory& operator=(const ReportsWithoutMemory&) = delete;
    ~ReportsWithoutMemory() { ObjModel::SetReportHandler(mPrevious); }

    struct Kept {
        std::array<wchar_t, 96> message{};
        std::array<wchar_t, 32> detail{};
    };
    /// Those since the last call.
    std::vector<Kept> Take() { return std::exchange(mReports, {}); }

private:
    static constexpr std::size_t kMaxReports = 1 << 14;

    void Report(EReportKind /*kind*/, std::wstring_view message, std::wstring_view detail) override {
        if (mReports.size() == mReports.capacity()) return;
        Kept& kept = mReports.emplace_back();
        message.copy(kept.message.data(), kept.message.size() - 1);
        detail.copy(kept.detail.data(), kept.detail.size() - 1);
    }

    std::vector<Kept> mReports;
    IReportHandler* mPrevious;
};

TEST_F(HostileText, AFrameWhoseDrawsFindNoMemoryAnswersFalse) {
    // Every text is made before memory is short, so that what fails in the frame is what its draws record.
    const auto world = Make<Graphics::BSPWorld>();
    const auto [stage, renderer] = StageOf(world);
    std::vector<AutoPtr<SimpleTextNode>> texts;
    for (int i = 0; i < 256; ++i) {
        texts.push_back(NodeOf(L"Drawn " + std::to_wstring(i)));
        world->Add(texts.back().Get());
    }
    ASSERT_TRUE(renderer->RenderFrame());
    Device().Finish();
    int ranOut = 0, failedDraws = 0, answeredTrue = 0;
    for (std::size_t budget = 1 << 10; budget < (std::size_t(1) << 22); budget += budget / 32) {
        std::vector<ReportsWithoutMemory::Kept> reports;
        bool drawn = false;
        {
            ReportsWithoutMemory kept;
            auto memory = MemoryRunsOut::AfterBytes(budget);
            drawn = renderer->RenderFrame();
            memory.End();
            Device().Finish();
            reports = kept.Take();
        }
        const auto told = [&](std::wstring_view words) {
            return std::ranges::any_of(reports, [&](const auto& report) {
                return std::wstring_view(report.message.data()).find(words) != std::wstring_view::npos;
            });
        };
        // What other threads tell, such as the driver's, is no failure of the frame's own.
        const bool lostDraw = told(L"AVirtualDevice::Draw");
        ranOut += !drawn || told(L"out of memory");
        failedDraws += lostDraw;
        answeredTrue += drawn && lostDraw;
    }
    // Where memory runs out first depends on what the driver's thread takes meanwhile: most runs lose draws at some
    // budget, and every run must at least run out.
    EXPECT_GT(ranOut, 0) << "memory never ran out: the budgets are too large";
    if (failedDraws == 0) std::cout << "No budget ran out in a draw in this run.\n";
    EXPECT_EQ(answeredTrue, 0) << "a frame that lost what it drew answered that it was drawn";
}

TEST_F(HostileText, AFrameThatRunsOutOfMemoryTellsEachOfItsErrorsOnceWithItsCount) {
    const auto world = Make<Graphics::BSPWorld>();
    const auto [stage, renderer] = StageOf(world);
    world->Add(NodeOf(L"Drawn before").Get());
    for (const bool parallel : {false, true}) {
        stage->MultiThreaded(parallel);
        ASSERT_TRUE(renderer->RenderFrame());
    }

    // Every text of the frame is new, so that each makes what it draws in the frame and fails alike.
    constexpr int kTexts = 64;
    const std::wstring update = L"Error in TextEffect::Update: out of memory.";
    for (const bool parallel : {false, true}) {
        SCOPED_TRACE(parallel ? "parallel walk" : "serial walk");
        stage->MultiThreaded(parallel);
        unsigned largestUpdateCount = 0;
        // Budgets grow by a sixteenth, not a quarter: the texts' effects are updated within a narrow stretch of
        // allocations after all of them are realized, a new glyph page is filled within another, and coarser steps
        // can miss both.
        for (std::size_t allowed = 0; allowed < 20000; allowed += allowed / 16 + 1) {
            SCOPED_TRACE(allowed);
            std::vector<AutoPtr<SimpleTextNode>> fresh;
            for (int i = 0; i < kTexts; ++i) {
                fresh.push_back(NodeOf(L"Fresh " + std::to_wstring(i)));
                world->Add(fresh.back().Get());
            }
            std::vector<ReportsWithoutMemory::Kept> reports;
            {
                ReportsWithoutMemory kept;
                auto memory = MemoryRunsOut::AfterAllocations(allowed);
                const bool thrown = HasThrown([&] { renderer->RenderFrame(); });
                memory.End();
                EXPECT_FALSE(thrown);
                Device().Finish();
                reports = kept.Take();
            }
            for (const auto& node : fresh)
                world->Remove(node.Get());

            std::map<std::wstring, int> told;
            for (const auto& report : reports) {
                const std::wstring message = report.message.data();
                if (!message.starts_with(L"Error in TextEffect") && !message.starts_with(L"Error in ATextNode"))
                    continue;
                EXPECT_EQ(++told[message], 1) << ToUTF8(message);
                unsigned times = 1;
                std::swscanf(report.detail.data(), L"(given %u times)", &times);
                if (message == update) largestUpdateCount = std::max(largestUpdateCount, times);
            }
        }
        // Many texts failed in one frame, and were told as one.
        EXPECT_GT(largestUpdateCount, 1u);
    }
}

TEST_F(HostileText, ARunThatCannotCopyTheChangesItSharesToRemoveOneAnswersSoAndKeepsThem) {
    ATextRun first, second;
    first.AddTextStyleChange(HeightChangeDescriptor(4));
    first.AddTextStyleChange(ItalicChangeDescriptor(true));
    second.CopyStyle(first);
    ETextStatus status = ETextStatus::Success;
    bool thrown = false;
    {
        const FoldedErrors frame;
        const auto memory = MemoryRunsOut::AfterAllocations(0);
        thrown = HasThrown([&] { status = second.RemoveTextStyleChangeByIndex(0); });
    }
    EXPECT_FALSE(thrown);
    EXPECT_EQ(status, ETextStatus::OutOfMemory);
    EXPECT_TRUE(second.HasStyleOf(first));
    EXPECT_THAT(TakeErrors(), ElementsAre(HasSubstr("RemoveTextStyleChangeByIndex: out of memory.")));

    ASSERT_EQ(second.RemoveTextStyleChangeByIndex(0), ETextStatus::Success);
    EXPECT_FALSE(second.GetTextStyleChangeByType(TextStyleType::Height));
    EXPECT_TRUE(first.GetTextStyleChangeByType(TextStyleType::Height));
}

TEST_F(HostileText, ALineListThatCannotGrowIsAnErrorOfTheFrameThatLaysItOut) {
    TextColumn column;
    ETextStatus status = ETextStatus::Success;
    bool hasPlace = true, thrown = false, hasReported = false;
    {
        const FoldedErrors frame;
        {
            const auto memory = MemoryRunsOut::AfterAllocations(0);
            thrown = HasThrown([&] {
                status = column.SetLayoutElement(1000, {});
                hasPlace = column.GetLayoutElement(1000) != nullptr;
            });
        }
        hasReported = frame.HasReported();
    }
    EXPECT_FALSE(thrown);
    EXPECT_EQ(status, ETextStatus::OutOfMemory);
    EXPECT_FALSE(hasPlace);
    EXPECT_TRUE(hasReported) << "a frame whose text lost its lines would answer that it was drawn";
    EXPECT_THAT(TakeErrors(), ElementsAre(HasSubstr("SetLayoutElement: out of memory"),
                                          HasSubstr("GetLayoutElement: out of memory")));
}

TEST_F(HostileText, AStyleOrColumnsThatFindNoMemoryAreReportedAndCanBeSetAgain) {
    float widths[] = {40, 40}, heights[] = {30, 30};
    const float gaps[] = {0, 5};
    const bool constraints[] = {true, true};
    const auto set = [&](ATextNode& node, const TextStyle& style) {
        node.DefaultTextStyle(style);
        node.SetColumn(2, widths, heights, gaps, constraints, constraints, nullptr);
    };

    int failures = 0;
    for (std::size_t budget = 1 << 4; budget < std::size_t(1) << 14; budget += budget / 2) {
        SCOPED_TRACE(budget);
        // A style of its own, which the style cache must make room for.
        TextStyle style = mStyle;
        style.Height = 12 + float(budget) / 1024;
        const auto expected = NodeOf(L"abc def ghi");
        set(*expected, style);
        style.Height += 0.5f;
        set(*expected, style);

        const auto node = NodeOf(L"abc def ghi");
        bool thrown = false;
        auto memory = MemoryRunsOut::AfterBytes(budget);
        try {
            set(*node, style);
        } catch (...) {
            thrown = true;
        }
        memory.End();
        EXPECT_FALSE(thrown);
        const std::vector<std::string> errors = TakeErrors();
        failures += !errors.empty();
        EXPECT_THAT(errors, Each(HasSubstr("out of memory.")));

        set(*node, style);
        EXPECT_EQ(node->Extent(), expected->Extent());
    }
    EXPECT_GT(failures, 2);
}

/// A text that cannot be drawn as it is set says so: what the metrics refuse is a warning, what cannot be laid out
/// an error, and no extent is infinite.
TEST_F(HostileText, WhatCannotBeDrawnIsReported) {
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN(), kInfinity = std::numeric_limits<float>::infinity();
    const auto escapement = [](float degrees) { return [=](TextStyle& style) { style.Escapement = degrees; }; };
    const auto paragraph = [](float ParagraphStyle::* field, float value) {
        return [=](ParagraphStyle& style) { style.*field = value; };
    };
    const std::function<void(TextStyle&)> plainStyle = [](TextStyle&) {};
    const std::function<void(ParagraphStyle&)> plainParagraph = [](ParagraphStyle&) {};

    const struct {
        const wchar_t* markup;
        std::function<void(TextStyle&)> style;
        std::function<void(ParagraphStyle&)> paragraph;
        const char* warning;
        const char* error;
    } cases[] = {
        {L"Hello", escapement(10), plainParagraph, "orientation is not 0 or 90", nullptr},
        {L"Hello", escapement(45), plainParagraph, "orientation is not 0 or 90", nullptr},
        {L"Hello", escapement(180), plainParagraph, "orientation is not 0 or 90", nullptr},
        {L"Hello", escapement(kNaN), plainParagraph, "orientation is not 0 or 90", nullptr},
        {L"Hello", [=](TextStyle& style) { style.ObliqueAngle = kInfinity; }, plainParagraph, "oblique angle too large",
         nullptr},
        {L"\\H0;x", plainStyle, plainParagraph, "invalid text height", nullptr},
        {L"\\HNaN;x", plainStyle, plainParagraph, "invalid text height", nullptr},
        {L"x", [=](TextStyle& style) { style.Height = kInfinity; }, plainParagraph, "invalid text height", nullptr},
        {L"\\W0;x", plainStyle, plainParagraph, "invalid width factor", nullptr},
        {L"\\WNaN;x", plainStyle, plainParagraph, "invalid width factor", nullptr},
        {L"x", [=](TextStyle& style) { style.WidthFactor = kInfinity; }, plainParagraph, "invalid width factor",
         nullptr},
        {L"xy", [=](TextStyle& style) { style.CharacterSpace = kInfinity; }, plainParagraph, nullptr,
         "cannot be laid out"},
        {L"\\pse1e30;x\\Py", plainStyle, plainParagraph, nullptr, "cannot be laid out"},
        {L"x\\Py", plainStyle, paragraph(&ParagraphStyle::FirstLineIndent, kInfinity), nullptr, "cannot be laid out"},
        {L"x\\Py", plainStyle, paragraph(&ParagraphStyle::SpaceBefore, 1e30f), nullptr, "cannot be laid out"},
        {L"x\\Py", plainStyle, paragraph(&ParagraphStyle::SpaceBefore, kNaN), nullptr, "cannot be laid out"},
        {L"x\\Py", plainStyle, paragraph(&ParagraphStyle::LineSpacing, 1e30f), nullptr, "cannot be laid out"},
        {L"ab\n\\H2.5", plainStyle, plainParagraph, "Parser Error", "parsing failure. at line 2, column 3"},
        {L"{\\C1;a", plainStyle, plainParagraph, "Parser Error", "parsing failure. at line 1, column 1"},
        {L"a\\p;b", plainStyle, plainParagraph, "Parser Error", "parsing failure. at line 1, column 4"},
    };

    for (const auto& [markup, style, paragraphStyle, warning, error] : cases) {
        SCOPED_TRACE(ToUTF8(markup));
        const TextStyle base = mStyle;
        style(mStyle);
        const auto node = NodeOf(markup);
        mStyle = base;
        ParagraphStyle paragraph;
        paragraphStyle(paragraph);
        node->DefaultParagraphStyle(paragraph);
        const std::size_t warnings = Warnings().size();

        const _Box2 extent = node->Extent();
        for (const float value : {extent.mMin.x, extent.mMin.y, extent.mMax.x, extent.mMax.y})
            EXPECT_TRUE(std::isfinite(value));
        // Nor do the metrics place what a refused layout left behind.
        const TextMetrics metrics = node->GetTextNodeMetrics();
        vec2f end;
        float offset = 0;
        _Box2 box;
        if (error) {
            EXPECT_FALSE(metrics.LineEndPosition(0, end) || metrics.CharacterPositionInLine(0, 1, offset) ||
                         metrics.CharacterBox(1, box) || metrics.BlockBox(0, box));
        }
        const std::vector<std::string> all = Warnings();
        const std::vector<std::string> added(all.begin() + std::ptrdiff_t(warnings), all.end());
        if (warning)
            EXPECT_THAT(added, Contains(HasSubstr(warning)));
        else
            EXPECT_THAT(added, IsEmpty());
        if (error)
            EXPECT_THAT(TakeErrors(), ElementsAre(HasSubstr(error)));
        else
            EXPECT_THAT(TakeErrors(), IsEmpty());
    }

    // So does a plain node, and measuring without a node, which leaves the boxes as they were.
    TextStyle spaced = mStyle;
    spaced.CharacterSpace = kInfinity;
    std::swap(spaced, mStyle);
    const auto plain = NodeOf<PlainTextNode>(L"xy");
    std::swap(spaced, mStyle);
    EXPECT_TRUE(plain->Extent().IsEmpty());
    EXPECT_THAT(TakeErrors(), ElementsAre(HasSubstr("GeneratePlainLayout: the text cannot be laid out")));

    // So does a text that reaches a column beyond one of infinite width, or after a gap that is not a number.
    for (const auto& [width, gap] : {std::pair(kInfinity, 1.0f), std::pair(10.0f, kNaN)}) {
        float widths[] = {width, 10}, heights[] = {100, 100};
        const float gaps[] = {0, gap};
        const bool limited[] = {true, true};
        const auto columns = NodeOf(L"x\\Ny");
        columns->SetColumn(2, widths, heights, gaps, limited, limited, nullptr);
        EXPECT_TRUE(columns->Extent().IsEmpty()) << width << " " << gap;
        _Box2 block;
        EXPECT_FALSE(columns->GetTextNodeMetrics().BlockBox(1, block));
        EXPECT_THAT(TakeErrors(), ElementsAre(HasSubstr("CalculateLayoutForLines: the text cannot be laid out")));
    }

    // And one whose space, hanging beyond a column narrower than its indent, ends where nothing can be placed.
    const auto hanging = NodeOf(L"\\W1e38; \\P", 5);
    ParagraphStyle indented;
    indented.FirstLineIndent = 20;
    hanging->DefaultParagraphStyle(indented);
    EXPECT_TRUE(hanging->Extent().IsEmpty());
    EXPECT_THAT(TakeErrors(), ElementsAre(HasSubstr("CalculateLayoutForLines: the text cannot be laid out")));

    _Box2 cell, ink;
    EXPECT_FALSE(TextUtilities::GetTextExtents(spaced, true, L"xy", 1, 0, &cell, &ink, nullptr));
    EXPECT_TRUE(cell.IsEmpty() && ink.IsEmpty());
    EXPECT_THAT(TakeErrors(), ElementsAre(HasSubstr("cannot be measured")));
    spaced.CharacterSpace = 2;
    EXPECT_TRUE(TextUtilities::GetTextExtents(spaced, true, L"xy", 1, 0, &cell, &ink, nullptr));
    EXPECT_GT(cell.Width(), 0);

    // A warning for each of many runs is told once, with their number.
    const std::size_t warnings = Warnings().size();
    NodeOf(L"\\H0;" + Repeated(L"\\C1;a\\C2;b", 10000))->Extent();
    EXPECT_THAT(Warnings(), SizeIs(warnings + 1));
    EXPECT_THAT(Warnings().back(), AllOf(HasSubstr("invalid text height"), HasSubstr("given 2000 times")));
}

/// What a machine without outline fonts has: a device that refuses every face and has none to propose.
class FacelessDevice : public Prototype<FacelessDevice, FreeTypeFontDevice, "FacelessDevice"> {
public:
    void SetTextStyle(const TextStyle& style) override { mAsked = style; }
    const TextStyle& GetTextStyle() const override { return mAsked; }
    bool GetStatus() const override { return false; }

private:
    TextStyle mAsked;
};

TEST_F(HostileText, TextThatNoInstalledFaceCanShowIsReported) {
    ObjModel::Factory().AddObject("FreeTypeFontDevice"_id, Make<FacelessDevice>());
    const ScopeGuard remove([] { ObjModel::Factory().RemoveObject("FreeTypeFontDevice"_id); });

    // An outline face, and a stroke font whose file is missing, which stands in an outline face.
    for (const bool isSHX : {false, true}) {
        SCOPED_TRACE(isSHX);
        mStyle.IsSHX = isSHX;
        mStyle.Typeface = isSHX ? L"nowhere.qsf" : L"Liberation Mono";
        const std::size_t warnings = Warnings().size();
        const auto node = NodeOf(L"ab\ncd");
        EXPECT_TRUE(node->Extent().IsEmpty());
        ASSERT_THAT(Warnings(), SizeIs(warnings + 1));
        EXPECT_THAT(Warnings().back(),
                    AllOf(HasSubstr("no installed face can show"), HasSubstr(ToUTF8(mStyle.Typeface))));

        // Such a text is laid out afresh whenever it is drawn or measured, and another in that face is no news.
        const auto world = Make<Graphics::BSPWorld>();
        world->Add(node.Get());
        world->Add(NodeOf(L"ef").Get());
        const auto [stage, renderer] = StageOf(world);
        for (int frame = 0; frame < 3; ++frame)
            renderer->RenderFrame();
        EXPECT_TRUE(node->Extent().IsEmpty());
        EXPECT_THAT(Warnings(), SizeIs(warnings + 1));
        EXPECT_THAT(TakeErrors(), IsEmpty());
    }

    // A host that starts the text system again hears of it again, and nothing that was refused is remembered.
    const auto restart = [this] {
        TextSystem::ShutDown();
        TextSystem::Initialize(&Device());
    };
    restart();
    const std::size_t warnings = Warnings().size();
    EXPECT_TRUE(NodeOf(L"ab")->Extent().IsEmpty());
    EXPECT_THAT(Warnings(), SizeIs(warnings + 1));
    ObjModel::Factory().RemoveObject("FreeTypeFontDevice"_id);
    restart();
    EXPECT_FALSE(NodeOf(L"ab")->Extent().IsEmpty());
}

} // namespace
} // namespace QEL::Testing
