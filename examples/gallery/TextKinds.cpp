// The three kinds of text, each from a few pixels high to large: glyphs from an atlas, smooth outlines, and pen
// strokes.

#include "Gallery.h"
#include "Host.h"

#include <qel/platform/devices/system/FileHandler.h>
#include <qel/platform/devices/system/Sys.h>
#include <qel/platform/objects/support/ScopeGuard.h>
#include <qel/stages/scene/Draw3dStage.h>
#include <qel/text/TextSystem.h>
#include <qel/text/nodes/TextNodes.h>
#include <qel/toolkit/worlds/BSPWorld.h>

namespace {

using namespace Gallery;
using namespace QEL::Text;

// One unit is one pixel, with the origin at the middle of the page and y upward, so x runs from
// -640 to 640 and y from -360 to 360.
constexpr vec2f kPage{1280, 720};

/// Just the letters of its one word.
constexpr std::string_view kPenFont = R"(strokefont 1
glyph S 0.75
arc 0.3 0.75 0.25 20 270
arc 0.3 0.25 0.25 200 450
glyph T 0.8
line 0 1 0.7 1
line 0.35 1 0.35 0
glyph R 0.8
line 0.1 0 0.1 1 0.4 1
arc 0.4 0.75 0.25 -90 90
line 0.1 0.5 0.4 0.5 0.7 0
glyph O 1.15
circle 0.55 0.5 0.5
glyph K 0.85
line 0.1 0 0.1 1
line 0.7 1 0.1 0.4
line 0.3 0.6 0.7 0
glyph E 0.8
line 0.65 1 0.1 1 0.1 0 0.65 0
line 0.1 0.5 0.5 0.5
)";

/// One word at growing heights, on one base line.
void AddRow(IWorld& page, const wchar_t* word, TextStyle style, ETextRenderFlags flags, float baseLine) {
    // Starts 40 pixels in from the left edge, at -600.
    float x = 40 - kPage.x / 2;
    for (const float height : {9.0f, 14.0f, 24.0f, 48.0f, 170.0f}) {
        style.Height = height;
        const auto node = Make<PlainTextNode>();
        node->TextData(word);
        node->DefaultTextStyle(style);
        node->RenderFlags(flags | ETextRenderFlags::OriginAtBaseline);
        node->WorldMatrix(Make<SharedMatrix>(mat4f::Translation({x, baseLine, 0})).Get());

        page.Add(node.Get());
        // The extent can be asked for only once the text, style and flags are set. Its right end
        // plus a gap of 24 is where the next, larger word begins.
        x += node->Extent().mMax.x + 24;
    }
}

bool Draw(const std::string& stem) {
    const Host host;
    if (!host) return false;
    TextSystem::Initialize(&host.Device());
    // Runs on each way out from here. The page and the stage are declared later and so go before
    // it, while the host is declared earlier and outlives it.
    const ScopeGuard shutDown([] { TextSystem::ShutDown(); });

    TextStyle outlines;
    outlines.Typeface = L"Liberation Serif";

    TextStyle strokes;
    strokes.IsSHX = true;
    // For the stroke font the typeface is the path of a file, which has to be written before a
    // node uses it.
    strokes.Typeface = Devices::Sys::FileHandler().TemporaryPath() + L".qsf";
    if (!Devices::FileHandler::Write(strokes.Typeface, kPenFont)) return false;

    const auto page = Make<BSPWorld>();
    // The base lines lie 230 and 250 apart, which leaves room for the largest height of 170.
    AddRow(*page, L"Atlas & g", outlines, ETextRenderFlags::Antialias, 180);
    AddRow(*page, L"Smooth g", outlines, ETextRenderFlags::Smooth, -50);
    AddRow(*page, L"STROKE", strokes, ETextRenderFlags::None, -300);

    const auto stage = Make<Draw3dStage>(&host.Device());
    if (!stage->Initialize(true)) return false;
    stage->Arguments()["BackgroundColor"_id]->AsFloat4({1, 1, 1, 1});

    // The page fills clip space exactly, and its plane, 10 away from the camera, lands at depth 10
    // * 0.05 = 0.5.
    const auto camera = Make<ARenderCamera>(LookAt({0, 0, -10}, {}), mat4f::Scaling({2 / kPage.x, 2 / kPage.y, 0.05f}));
    return host.Render(stage, camera, page) && host.Save(stem);
}

const Scene kScene("text-kinds", Draw);

} // namespace
