// A picture of twelve tiles, with a turned gradient that runs on across their borders.

#include "Gallery.h"
#include "Host.h"

#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/effects/EffectCache.h>
#include <qel/platform/devices/fragments/FragmentGraph.h>
#include <qel/platform/devices/system/Sys.h>
#include <qel/platform/objects/system/ObjModel.h>
#include <qel/scripting/ScriptFragment.h>
#include <qel/toolkit/worlds/ARenderList.h>
#include <qel/utilities/tiles/FragmentTileRender.h>

namespace Gallery {
namespace {

// The size of the whole picture, not of one tile.
constexpr vec2i kPosterSize(3840, 2160);

// Passes the color of each vertex straight through. `MakeGraph` has the background drawn with it.
constexpr std::string_view kVertexColors = R"(
    attribute vec3 position : POSITION;
    attribute vec4 tint : COLOR;
    varying vec4 vTint;
    output vec4 color : COLOR0;
    vertex Place { void main() { gl_Position = qelProject(position); vTint = tint; } }
    pixel Fill { void main() { color = vTint; } }
    technique Main { pass P0 { vertex = Place; pixel = Fill; } })";

/// A chain whose links wind outward.
AutoPtr<IWorld> MakeChain(const Host& host) {
    // One mesh serves all 130 links; only placement and color differ.
    const AutoPtr<SimpleMesh> link = Ring(0.62f, 0.15f);
    const auto world = Make<ARenderList>();
    float angle = 0;
    for (int i = 0; i < 130; ++i) {
        // The radius grows with the angle, by 0.3 * 2π or about 1.9 for each full turn, which
        // keeps one winding clear of the last.
        const float radius = 1.6f + 0.3f * angle;
        // Read from left to right: the link is turned about its own center, moved out to the
        // radius, and then swung round the middle of the chain. Every other link gets a further
        // quarter turn, so that neighbors stand crosswise.
        const mat4f placement = mat4f::Rotation(2, kPi<float> / 2 * (i % 2) + 0.6f) *
                                mat4f::Translation({radius, 0, 0}) * mat4f::Rotation(1, angle);
        const vec4f color(0.6f + 0.35f * std::cos(angle), 0.6f, 0.6f + 0.35f * std::sin(angle), 1);
        world->Add(host.Shape(link, placement, color, 0.7f).Get());
        // Dividing by the radius keeps the links about 0.9 apart along the spiral: the first step
        // is 0.9 / 1.6 = 0.56 radians, and later ones are smaller.
        angle += 0.9f / radius;
    }
    return world;
}

AutoPtr<FragmentGraph> MakeGraph() {
    const auto gradient = ObjModel::Factory().Create<AFragment>("VE_BackgroundGradient"_id);
    gradient->Input("gradientColorTop"_id)->AsFloat4({0.08f, 0.12f, 0.3f, 1});
    gradient->Input("gradientColorMiddle"_id)->AsFloat4({0.4f, 0.25f, 0.42f, 1});
    gradient->Input("gradientColorBottom"_id)->AsFloat4({0.95f, 0.6f, 0.4f, 1});
    gradient->Input("gradientMiddleTopPosition"_id)->AsFloat(1.1f);
    gradient->Input("gradientMiddleBottomPosition"_id)->AsFloat(-0.3f);
    gradient->Input("gradientRotationDegree"_id)->AsFloat(20);

    // The commands run in the order they are added: first the gradient, then the world over it.
    const auto frame = Make<ScriptFragment>();
    frame->AddStdTargetParameters();
    frame->AddStdPipelineParameters();
    // Makes the output of the gradient the world that the script renders as `@background`.
    FragmentGraph::Connect(gradient->Output(0), frame->AddInput("background"_id, EParameterType::World));
    frame->AddCommand(L"SetTarget", L"0", L"@final");
    frame->AddCommand(L"Clear", L"0,0,0,1", L"1");
    frame->AddCommand(L"SetRenderer", L"ScriptPipeRenderer", L"RealizeBoxAgent,SwapAgent,DrawAgent");
    // Overrides the effect for the background only. It has to be restored before `@world` is
    // rendered, or the links would be drawn with it as well.
    frame->AddCommand(L"SetEffect", L"colors", L"VertexColors");
    frame->AddCommand(L"Render", L"@background");
    frame->AddCommand(L"RestoreOverrideEffect");
    // No color is given this time, so the gradient stays in the picture beneath the chain.
    frame->AddCommand(L"Clear", nullptr, L"1");
    // Set only after the background, which is therefore drawn without the camera of the scene.
    frame->AddCommand(L"SetCamera", L"@camera");
    frame->AddCommand(L"Render", L"@world");

    const auto graph = Make<FragmentGraph>();
    graph->AddGraph(frame->AddOutput("done"_id, EParameterType::Bool));
    return graph;
}

bool Draw(const std::string& stem) {
    const Host host;
    // The script looks this effect up by name, so it must be in the cache under `VertexColors`
    // before the tiles are run.
    if (!host || !host.Device().Effects().AcquireFromText(kVertexColors, "VertexColors"_id)) return false;

    const auto context = Make<ADrawContext>(&host.Device());
    // The lights are set on the same context that the interpreter works with.
    context->GlobalGraphicScheme(Daylight({0.4f, -0.8f, 0.5f}).Get());
    ScriptInterpreter interpreter(context.Get());

    Utilities::FragmentTileRender tiles(host.Device());
    // One camera for the whole poster; the tile renderer is given it along with the full size.
    const auto camera = host.Camera({0, 13, -17}, {0, -1, 0});
    if (!camera) return false;
    // Each step needs the one before it, and the first that fails ends the scene with no picture
    // saved.
    return tiles.Initialize(*camera, kPosterSize, MakeGraph().Get(), &interpreter, EFormat::B8G8R8A8, 4, 0) &&
           tiles.Run(MakeChain(host).Get()) &&
           Sys::ImageHandler().SavePNG(tiles.FullImage()->Pixels(), TextOf(InternA(stem + ".png")));
}

const Scene kScene("tiled-poster", Draw);

} // namespace
} // namespace Gallery
