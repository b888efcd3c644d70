// One drawing of a house, through each of the default style graphs that take lines.

#include "Gallery.h"
#include "Host.h"

#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/effects/EffectInstance.h>
#include <qel/platform/devices/images/Pixels.h>
#include <qel/platform/devices/textures/ASimpleTexture.h>
#include <qel/platform/devices/textures/TextureInstance.h>
#include <qel/platform/objects/system/ObjModel.h>
#include <qel/stages/scene/Draw3dStage.h>
#include <qel/startup/DefaultStyles.h>
#include <qel/stylization/graph/StyleGraph.h>
#include <qel/stylization/styles/LineStroke.h>
#include <qel/stylization/styles/LineStyleCache.h>
#include <qel/stylization/tessellation/LineStrips.h>
#include <qel/toolkit/worlds/BSPWorld.h>

namespace Gallery {
namespace {

// With the twelve samples in `Draw`, four columns give the three rows that the projection there
// has as a literal 3, so a thirteenth sample would need a fourth row in both places.
constexpr int kColumns = 4;
// In pixels. Four by three cells make a page of 1280 by 720, and a house, which reaches 115 to
// each side and at most 90 up or down from its center, stays inside its own cell.
constexpr vec2f kCell(320, 240);

/// In pixels, which is what the graphs without a stage that leads there need.
AutoPtr<SimpleMesh> House(const vec2f& center) {
    // One unbroken strip, with y growing downward: up and over the door, then from its right foot
    // along the ground to the left, round the walls and the roof, and back to that same foot.
    const vec2f outline[] = {{-20, 80},   {-20, 10}, {25, 10},   {25, 80},  {-90, 80}, {-90, -20},
                             {-115, -20}, {0, -90},  {115, -20}, {90, -20}, {90, 80},  {25, 80}};
    std::vector<vec3f> points;
    // The depth of 0.5 reaches clip space unchanged, since the projection in `Draw` scales z by 1
    // and moves it by 0.
    for (const vec2f& point : outline)
        points.emplace_back(center + point, 0.5f);
    return LineStripOf<float>(points);
}

/// Sixteen strokes of a soft pencil.
AutoPtr<TextureInstance> PencilAtlas(AVirtualDevice& device) {
    constexpr int kSize = 256;
    constexpr int kRowHeight = kSize / 16;

    PixelImage image(kSize, kSize, 1, EFormat::B8G8R8A8);
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            // The middle of a stroke swings between 6 and 10 within its row of 16 texels. The
            // whole-number row index is added to the phase, so that no two rows hold the same
            // wave.
            const float middle = kRowHeight / 2 + 2 * std::sin(0.05f * float(x) + float(y / kRowHeight));
            // Black on the middle line, and white from four texels away: with the middle at 8, the
            // texel at 6 gets 2 / 4 = 0.5. Even at the ends of the swing the grey covers only 2 to
            // 14, so a stroke never runs into the row next to it.
            const float paper = std::min(1.0f, std::abs(float(y % kRowHeight) - middle) / 4);
            WritePixel(image, x, y, 0, {paper, paper, paper, 1});
        }
    }
    const auto atlas =
        Make<ASimpleTexture>(&device, TextureDesc{.format = image.format, .width = kSize, .height = kSize});
    atlas->Write(image);
    return Make<TextureInstance>(atlas);
}

// One cell of the picture. Without a `style` the weight and `inPixels` are not read, and the graph
// keeps the stroke and style it came with.
struct Sample {
    const UString* graph;
    const wchar_t* style = nullptr;
    double weight = 0;
    /// A style that is laid along lines in model space is drawn at a tenth of its scale.
    bool inPixels = false;
};

// The graph is created by name, then given whichever inputs its sample calls for.
AutoPtr<StyleGraph> GraphOf(const Sample& sample, AVirtualDevice& device) {
    const auto graph = ObjModel::Factory().Create<StyleGraph>(sample.graph);
    // This input is looked up with a test because not every graph needs to have it. Those below
    // are used without one, so a sample may name a style only if its graph takes a stroke and a
    // style or pattern.
    if (InParameter* atlas = graph->Input("SausageFragment_texture"_id)) atlas->AsObject(PencilAtlas(device));
    if (!sample.style) return graph;

    const auto stroke = Make<LineStroke>();
    stroke->LineWeightInDeviceUnits(sample.weight);
    graph->Input(StyleParameters::LineStroke())->AsObject(stroke);

    // Both give the same size on the page: 7 at a tenth is 0.7.
    const double scale = sample.inPixels ? 0.7 : 7;
    // This graph takes its symbol through the pattern input, where the others use the line style
    // input. The names are compared as pointers, not by their text.
    const bool isPattern = sample.graph == StyleGraphs::SymbolPatternGraph();
    graph->Input(isPattern ? StyleParameters::LinePattern() : StyleParameters::LineStyle())
        ->AsObject(LineStyleCache::Current()->Acquire(sample.style, scale, scale, ESymbolWrapMode::AsDefined, false,
                                                      sample.inPixels));
    return graph;
}

bool Draw(const std::string& stem) {
    const Host host;
    if (!host) return false;

    // Comes before `GraphOf` asks the factory for any of these graphs.
    InitStyleGraphs();
    const Sample samples[] = {
        {StyleGraphs::Symbolize(), L":/symbols/Fence.xml", 2},
        {StyleGraphs::ScreenSymbolizationGraph(), L":/symbols/Dashed.xml", 5, true},
        {StyleGraphs::ModelSymbolizationGraph(), L":/symbols/CenterLine.xml", 0},
        {StyleGraphs::SymbolPatternGraph(), L":/symbols/Dotted.xml", 4, true},
        {StyleGraphs::JitterGraph()},
        {StyleGraphs::LineExtGraph()},
        {StyleGraphs::JitterLineExtGraph()},
        {StyleGraphs::WiggleGraph()},
        {StyleGraphs::JitterSymbolGraph(), L":/symbols/Dashed.xml", 1.5},
        {StyleGraphs::LineExtSymbolGraph(), L":/symbols/CenterLine.xml", 2},
        {StyleGraphs::WiggleSymbolGraph(), L":/symbols/Dashed.xml", 3},
        {StyleGraphs::StrokeGraph()},
    };

    const auto world = Make<BSPWorld>();
    // All twelve nodes share this one effect instance, so what differs from house to house comes
    // from the style graphs alone.
    const auto ink = StyleFragment::AcquireEffectInst(ADrawContext(&host.Device()), 0xFF22303F);
    // Samples fill the page row by row, each house at the center of its cell: number 5 is in
    // column 1 of row 1, at (1.5 * 320, 1.5 * 240) = (480, 360).
    for (int i = 0; i < std::ssize(samples); ++i) {
        const auto node = Make<GeometryNode>();
        node->RenderGeometry(House((vec2f(i % kColumns, i / kColumns) + vec2f(0.5f, 0.5f)) * kCell).Get());
        node->EffectInst(ink.Get());
        node->AttachedStyleGraph(GraphOf(samples[i], host.Device()).Get());
        world->Add(node.Get());
    }

    const auto stage = Make<Draw3dStage>(&host.Device());
    if (!stage->Initialize(true)) return false;
    stage->Arguments()["BackgroundColor"_id]->AsFloat4({0.98f, 0.97f, 0.94f, 1});

    const vec2f scale = vec2f(2, -2) / (kCell * vec2f(kColumns, 3));
    // Scales first and moves second. Pixel (0, 0) goes to (-1, 1) and (1280, 720) to (1, -1); the
    // negative y scale turns the downward pixels upright.
    const mat4f fromPixels = mat4f::Scaling({scale, 1}) * mat4f::Translation({-1, 1, 0});
    return host.Render(stage, Make<ARenderCamera>(mat4f(), fromPixels), world) && host.Save(stem);
}

// The constructor enters `Draw` in the map that `main` reads. The name is both what the command
// line takes and the stem of the picture, and a name already in the map keeps its first function.
const Scene kScene("style-graphs", Draw);

} // namespace
} // namespace Gallery
