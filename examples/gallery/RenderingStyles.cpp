// One model in each of the styles that a rendering graph offers, side by side.

#include "Gallery.h"
#include "Host.h"

#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/device/targets/TargetCache.h>
#include <qel/platform/devices/meshes/IRenderItem.h>
#include <qel/scripting/ScriptInterpreter.h>
#include <qel/toolkit/worlds/ARenderList.h>
#include <qel/utilities/graphs/ScriptFragmentHelper.h>

namespace Gallery {
namespace {

using Utilities::ScriptFragmentHelper;
using Request = Utilities::GraphBuildState;

// Sixteen styles in four columns make a picture of 1920 by 1440.
constexpr vec2i kCell(480, 360);
constexpr int kColumns = 4;

// Every background also clears the depth. All styles are drawn into the same target, so without
// this the depths of one style would hide parts of the next.
constexpr std::uint32_t kWhite = Request::SolidColor | Request::ClearDepth;
constexpr std::uint32_t kGradient = Request::Gradient | Request::ClearDepth;
constexpr std::uint32_t kSky = Request::PhysicalSky | Request::ClearDepth;
constexpr auto kShaded = Request::EBeautyPass::Draw3D;

// clang-format off
constexpr Request kStyles[] = {
    {.mBackground = kGradient, .mBeautyPass = kShaded},
    {.mBackground = kGradient, .mSSAO = true, .mBeautyPass = kShaded},
    {.mBackground = kSky, .mSSAO = true, .mBeautyPass = kShaded},
    {.mBackground = kGradient, .mBeautyPass = kShaded, .mModifyHSV = true, .mContrastStage = Request::EStage::Image},

    {.mBackground = kGradient, .mBeautyPass = kShaded, .mSilhouetteWidth = 3, .mEdgeWidth = 1, .mSmoothEdges = true},
    {.mBackground = kWhite, .mBeautyPass = Request::EBeautyPass::DepthOnly, .mSilhouetteWidth = 2, .mEdgeWidth = 1.5f,
     .mFXAA = true},
    {.mBackground = kWhite, .mBeautyPass = kShaded, .mPosterize = true, .mSilhouetteWidth = 3, .mEdgeWidth = 2,
     .mFXAA = true},
    {.mBackground = kWhite, .mBeautyPass = kShaded, .mPosterize = true, .mSilhouetteWidth = 3, .mEdgeWidth = 2,
     .mMonochrome = true, .mFXAA = true},

    {.mBackground = kWhite, .mSSAO = true, .mBeautyPass = kShaded, .mSilhouetteWidth = 1, .mSmoothEdges = true,
     .mPencil = true},
    {.mBackground = kWhite, .mSSAO = true, .mBeautyPass = kShaded, .mSilhouetteWidth = 1, .mEdgeWidth = 1,
     .mPencil = true, .mMonochrome = true},
    {.mBackground = kGradient, .mBeautyPass = kShaded, .mEdgeWidth = 2, .mPastel = true},
    {.mBackground = kGradient, .mSSAO = true, .mBeautyPass = kShaded, .mStrokes = 1},

    {.mBackground = kWhite, .mBeautyPass = kShaded, .mBeautyBlurWidth = 14, .mEdgeWidth = 1, .mSmoothEdges = true},
    {.mBackground = kGradient, .mBeautyPass = kShaded, .mImageBlurWidth = 5},
    {.mBackground = kGradient, .mSSAO = true, .mBeautyPass = kShaded, .mMonochrome = true},
    {.mBackground = kGradient, .mBeautyPass = kShaded, .mSilhouetteWidth = 1, .mMonochrome = true,
     .mFillContrastStage = Request::EStage::Beauty, .mFXAA = true},
};
// clang-format on

/// A gateway on steps, with a ring, a ball and a pane of glass.
AutoPtr<IWorld> MakeModel(const Host& host) {
    const vec4f stone(0.85f, 0.8f, 0.7f, 1);
    const vec4f brick(0.85f, 0.35f, 0.22f, 1);
    // The ring's y axis is turned to z, so that it stands upright in the gateway. Its outer radius
    // is 1.05 + 0.4 = 1.45, and at height 2.25 its lowest point is at 0.8, just touching the upper
    // step.
    const mat4f upright = mat4f::FromAxes({1, 0, 0}, {0, 0, 1}, {0, -1, 0}, {0, 2.25f, 1});

    // A block is given by the middle of its base and its size, so heights add up: the steps end at
    // 0.4 and 0.8, the posts at 0.8 + 3.2 = 4, and the lintel starts there. Changing one height
    // means moving whatever rests on it.
    const AutoPtr<GeometryNode> parts[] = {
        host.Block({0, 0, 0}, {9, 0.4f, 7}, stone),
        host.Block({0, 0.4f, 1}, {7, 0.4f, 3.4f}, stone),
        host.Block({-2.3f, 0.8f, 1}, {1, 3.2f, 1.4f}, brick),
        host.Block({2.3f, 0.8f, 1}, {1, 3.2f, 1.4f}, brick),
        host.Block({0, 4, 1}, {6.6f, 0.7f, 2}, stone),
        host.Block({-2.9f, 0.4f, -2.2f}, {1.3f, 1.3f, 1.3f}, {0.3f, 0.7f, 0.35f, 1}),
        host.Block({-0.6f, 0.4f, -2.6f}, {1.6f, 1.5f, 0.1f}, {0.5f, 0.8f, 0.9f, 0.4f}),
        host.Shape(Ring(1.05f, 0.4f), upright, {0.95f, 0.72f, 0.2f, 1}, 0.5f),
        host.Shape(Ring(0, 1), mat4f::Translation({2.9f, 1.4f, -2}), {0.25f, 0.5f, 0.9f, 1}, 0.6f),
    };

    // Silhouettes run where the object ids change.
    const auto world = Make<ARenderList>();
    int id = 0;
    for (const AutoPtr<GeometryNode>& part : parts) {
        // The increment comes first, so the nine parts get the ids 1 to 9. Two parts with the same
        // id would show no silhouette where they overlap.
        part->RenderItem()->ObjectID(++id);
        world->Add(part.Get());
    }
    return world;
}

void LightSky(AFragment& graph) {
    // This input is looked up in every graph, and where it is absent nothing is changed. Draw can
    // therefore call this for each style without knowing its background.
    if (!graph.Input("physicalSkyOn"_id)) return;

    graph.Input("physicalSkyYIsUp"_id)->AsBool(true);
    graph.Input("physicalSkyMultiplier"_id)->AsFloat(2.2f);
    graph.Input("physicalSkyHorizonHeight"_id)->AsFloat(-3);
    graph.Input("physicalSkyGroundColor"_id)->AsFloat4({0.45f, 0.55f, 0.35f, 1});
}

bool Draw(const std::string& stem) {
    // The division drops a remainder, so the number of styles must be a multiple of four. A
    // seventeenth would still give four rows, and its cell would start at y = 1440, below the
    // picture.
    const Host host(1, kCell * vec2i(kColumns, std::ssize(kStyles) / kColumns));
    if (!host) return false;

    const auto context = Make<ADrawContext>(&host.Device());
    // The lights belong to the context that the interpreter uses, so they are the same for all the
    // graphs.
    context->GlobalGraphicScheme(Daylight({0.3f, -0.85f, 0.5f}).Get());
    ScriptInterpreter interpreter(context.Get());

    const auto model = MakeModel(host);
    const auto camera = host.Camera({7, 7, -12.5f}, {0, 1.5f, 0});
    if (!camera) return false;
    // One target serves every style in turn. It takes the format of the host's target because its
    // contents are copied there.
    const auto cell = host.Device().Targets().AcquireTarget(kCell.x, kCell.y, host.Target()->Format(), 4);

    // The request is a copy, so the table stays constant whatever the graph builder does with it.
    // The model and the camera are shared by all styles, and only the graph is new each time.
    for (int index = 0; Request request : kStyles) {
        const auto graph = ScriptFragmentHelper::MakeRenderingGraph(request);
        if (!graph) return false;

        // The sky has to be set between building the graph and rendering it. For other backgrounds
        // this does nothing.
        LightSky(*graph);
        if (!interpreter.RenderFrame(graph.Get(), camera.Get(), model.Get(), cell.Get())) return false;

        // Cells fill row by row: style 6 has column 2 and row 1, so its corner is (960, 360).
        const vec2i corner = kCell * vec2i(index % kColumns, index / kColumns);
        // The copy must be made before the next turn draws over the cell.
        host.Device().CopyTargetRegion(cell.Get(), {{0, 0}, vec2f(kCell)}, host.Target(), corner);
        ++index;
    }
    // Any style that fails has returned already, so a picture is saved only when all cells are
    // filled.
    return host.Save(stem);
}

const Scene kScene("rendering-styles", Draw);

} // namespace
} // namespace Gallery
