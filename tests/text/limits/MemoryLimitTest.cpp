#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/stages/renderers/StageRenderer.h>
#include <qel/stages/scene/Draw3dStage.h>
#include <qel/toolkit/worlds/BSPWorld.h>
#include <support/HostileMarkup.h>
#include <support/Pictures.h>
#include <support/SecondProcess.h>
#include <support/TextNodeTest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>

namespace QEL::Testing {
namespace {

using namespace Graphics;
using namespace testing;

constexpr vec4f kBackground{0.1f, 0.1f, 0.3f, 1};

/// The address space that the process has reserved now, in bytes.
std::size_t ReservedBytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmSize:")) return std::stoull(line.substr(7)) * 1024;
    return 0;
}

/// What the C library has handed out and not yet been given back, in bytes.
std::size_t HeldBytes() {
    const struct mallinfo2 usage = mallinfo2();
    return usage.uordblks + usage.hblkhd;
}

/// Texts drawn in a process whose address space is limited, as a host limits its own: on this thread, by the walk's
/// threads and by the render thread, each of which may be the one that runs out.
class TextUnderAMemoryLimit : public TextNodeTest {
protected:
    /// One frame through a new stage into the targets, with the walk on this thread or on many.
    void Draw(IWorld& world, bool parallel) {
        const auto stage = Make<Draw3dStage>(&Device());
        EXPECT_TRUE(stage->Initialize(true));
        stage->MultiThreaded(parallel);
        stage->SetArgument("World"_id, &world);
        stage->SetArgument("Camera"_id, OrthoCamera(kSide, kSide));
        stage->SetArgument("Target"_id, ColorTarget());
        stage->SetArgument("DepthStencil"_id, DepthTarget());
        stage->Arguments()["BackgroundColor"_id]->AsFloat4(kBackground);
        Make<StageRenderer>(&Device(), stage)->RenderFrame();
        Device().Flush();
    }

    /// Draws `markup` with a small text beside it, and answers the errors that the frame reported. The picture is
    /// kept under `name` (support/Pictures.h).
    std::vector<std::string> DrawnErrors(const std::wstring& markup, float width, bool parallel,
                                         const std::string& name, const wchar_t* face = nullptr) {
        {
            const auto world = Make<BSPWorld>();
            world->Add(NodeOf(markup, width, face).Get());
            const auto beside = NodeOf(L"beside");
            beside->WorldMatrix(MovedBy({-60, -40, 0}).Get());
            world->Add(beside.Get());
            Draw(*world, parallel);
        }
        // The picture is read once what the text held is freed: reading it back needs memory too.
        const std::optional<PixelImage> picture = ColorTarget()->MappableSurface();
        EXPECT_TRUE(picture);
        if (picture) DumpPicture(*picture, "TextUnderAMemoryLimit-" + name + (parallel ? "-parallel" : "-serial"));
        return TakeErrors();
    }

    /// Pixels that are not the background.
    static int DrawnPixels(const PixelImage& picture) {
        int drawn = 0;
        for (int y = 0; y < picture.height; ++y)
            for (int x = 0; x < picture.width; ++x)
                drawn += Difference(ReadPixel(picture, x, y), kBackground) > 0.1f;
        return drawn;
    }
};

TEST_F(TextUnderAMemoryLimit, WhatCannotBeMadeIsReportedAndTheNextTextIsDrawn) {
    // The process has reserved much already, most of it for the stacks and heaps of its threads, so the limit is set
    // above that: by less than most of the texts take, so that memory runs out on every thread that draws.
    constexpr std::size_t kHeadroom = std::size_t(256) << 20;
    const std::optional<int> status = ExitStatusAlone(
        [&] {
            // The software driver compiles a shader at the first draw that needs it, and ends the process when it
            // finds no memory for that: so each kind of text is drawn once, small, before memory is short. Serially:
            // the walk's threads are to take their first memory under the limit.
            for (const auto& [name, markup, width, face] : HostileMarkups(64))
                DrawnErrors(markup, width, false, std::string("small ") + name, face);
            ASSERT_THAT(TakeErrors(), IsEmpty());

            const std::size_t heldBefore = HeldBytes();
            {
                // Made first: the limit leaves too little to make them. They are given back before the last texts,
                // which must find the memory that the library gave back, not the test's.
                const std::vector<HostileMarkup> markups = HostileMarkups(1 << 20);
                const std::wstring huge = Repeated(L"a\\P", std::size_t(16) << 20);

                const rlimit limit{ReservedBytes() + kHeadroom, ReservedBytes() + kHeadroom};
                ASSERT_EQ(setrlimit(RLIMIT_AS, &limit), 0) << std::strerror(errno);

                int reported = 0;
                for (const bool parallel : {false, true}) {
                    for (const auto& [name, markup, width, face] : markups) {
                        SCOPED_TRACE(std::string(name) + (parallel ? ", parallel walk" : ", serial walk"));
                        const std::vector<std::string> errors = DrawnErrors(markup, width, parallel, name, face);
                        EXPECT_THAT(errors, Each(HasSubstr("out of memory")));
                        reported += !errors.empty();
                    }
                }
                EXPECT_GT(reported, 0) << "memory did not run out: the limit is too high";
                EXPECT_THAT(DrawnErrors(huge, 0, true, "huge"), Contains(HasSubstr("out of memory")));
            }
            // What the texts took is given back, though the C library may keep the room it had for it reserved.
            constexpr std::size_t kCaches = std::size_t(32) << 20;
            EXPECT_LT(HeldBytes(), heldBefore + kCaches);

            for (const bool parallel : {false, true}) {
                SCOPED_TRACE(parallel ? "afterwards, parallel walk" : "afterwards, serial walk");
                const auto world = Make<BSPWorld>();
                world->Add(NodeOf(L"Hello").Get());
                Draw(*world, parallel);
                const std::optional<PixelImage> picture = ColorTarget()->MappableSurface();
                ASSERT_TRUE(picture);
                DumpPicture(*picture, std::string("TextUnderAMemoryLimit-afterwards") + (parallel ? "-parallel" : ""));
                EXPECT_GT(DrawnPixels(*picture), 20);
                EXPECT_THAT(TakeErrors(), IsEmpty());
            }
        },
        std::chrono::seconds(120));
    ASSERT_TRUE(status) << "the process had not ended after two minutes";
    ASSERT_FALSE(WIFSIGNALED(*status)) << "the process died of " << strsignal(WTERMSIG(*status));
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == EXIT_SUCCESS) << "its failures are above";
}

} // namespace
} // namespace QEL::Testing
