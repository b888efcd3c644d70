/*
 * Draws one frame of solid colour with strokes into the swap chain of an 8 x 8 window, presents
 * it, and reads the window's own pixels.
 */
#include <platform/devices/gl/TestWindow.h>
#include <qel/utilities/graphs/ScriptFragmentHelper.h>
#include <support/ScriptTest.h>

namespace QEL::Testing {
namespace {

using namespace Graphics;
using namespace Utilities;

// The stroke pass is the only one whose input is the frame's own target.
TEST(GraphInAWindow, StrokesPaintOverWhatTheWindowHolds) {
    const StartedToolkit toolkit;
    const TestWindow window(8, 8);
    TestDevice host(4, 4, {.display = window.HostDisplay()});
    const auto chain = host.Device().CreateSwapChain(window.Id(), 8, 8);
    ScriptInterpreter interpreter(Make<ADrawContext>(&host.Device()).Get());

    GraphBuildState request{.mBackground = GraphBuildState::SolidColor, .mStrokes = 1};
    const auto graph = ScriptFragmentHelper::MakeRenderingGraph(request);
    graph->Input("clearColor"_id)->AsFloat4({0, 0, 0.5f, 1});
    ASSERT_TRUE(interpreter.RenderFrame(graph.Get(), nullptr, nullptr, chain.Get()));
    ASSERT_TRUE(chain->Present());

    // Half blue is 0x80, and the stroke may move it by 0x38, from 72 to 184. That stays within the
    // lowest byte, so red or green would fail.
    EXPECT_NEAR(window.Pixel(4, 4), 0x000080, 0x38);
    EXPECT_NE(window.Pixel(4, 4), window.Pixel(1, 6));
}

} // namespace
} // namespace QEL::Testing
