/*
 * Renders the same two-command script into a window's mono swap chain under different eye names,
 * checking that the left eye is refused while mono and "any" draw and reach the window.
 */
#include <platform/devices/gl/TestWindow.h>
#include <support/ScriptTest.h>

namespace QEL::Testing {
namespace {

using namespace Graphics;

TEST(ScriptInAWindow, AMonoSwapChainRefusesAnEye) {
    const TestWindow window(8, 8);
    TestDevice host(4, 4, {.display = window.HostDisplay()});
    const auto chain = host.Device().CreateSwapChain(window.Id(), 8, 8);
    ScriptInterpreter interpreter(Make<ADrawContext>(&host.Device()).Get());

    const auto drawsFor = [&](const std::string& eye) {
        const auto script = ScriptOf({"SetTarget|0|@final|" + eye, "Clear|1,0,0,1"});
        return interpreter.RenderFrame(script.Get(), nullptr, nullptr, chain.Get());
    };
    EXPECT_FALSE(drawsFor("EStereoLeftEye"));
    EXPECT_EQ(interpreter.LastError().message, L"Set Active Stereo Buffer error");
    EXPECT_EQ(host.Warnings().size(), 1u);

    // The same interpreter is reused, so a refused frame must not block later ones.
    EXPECT_TRUE(drawsFor("EStereoMonoEye"));
    EXPECT_TRUE(drawsFor("any"));
    EXPECT_TRUE(chain->Present());
    // The script's clear colour 1,0,0,1 reads back as 0xFF0000, red in the highest of three bytes.
    EXPECT_EQ(window.Pixel(4, 4), 0xFF0000u);
}

} // namespace
} // namespace QEL::Testing
