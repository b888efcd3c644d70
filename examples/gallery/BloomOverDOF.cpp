// A frame drawn by a graph of scripts: depth of field and bloom, with the steps on the way shown as insets.

#include "Gallery.h"

#include <qel/platform/devices/cameras/ARenderCamera.h>
#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/device/targets/TargetCache.h>
#include <qel/platform/devices/effects/EffectCache.h>
#include <qel/platform/devices/effects/stock/BasicMaterialEffectInstance.h>
#include <qel/platform/devices/fragments/AFragment.h>
#include <qel/platform/devices/images/ImageHandler.h>
#include <qel/platform/devices/lighting/GraphicScheme.h>
#include <qel/platform/devices/lighting/LightInstance.h>
#include <qel/platform/devices/meshes/DrawManager.h>
#include <qel/platform/devices/meshes/SimpleMesh.h>
#include <qel/platform/devices/system/Sys.h>
#include <qel/platform/objects/system/ObjModel.h>
#include <qel/scripting/ScriptInterpreter.h>
#include <qel/scripting/library/StdScriptFragments.h>
#include <qel/startup/GFXToolkit.h>
#include <qel/toolkit/nodes/GeometryNode.h>
#include <qel/toolkit/worlds/ARenderList.h>

namespace {

using namespace QEL;
using namespace QEL::Graphics;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

/// Rows of pillars that run into the distance, each with a white lamp on top.
AutoPtr<IWorld> MakeAvenue(AVirtualDevice& device) {
    const auto world = Make<ARenderList>();
    const auto addBox = [&](const vec3f& corner, const vec3f& size, const vec3f& color) {
        const auto material =
            NewEffectInstance<BasicMaterialEffectInstance>(&device, StockEffectNames::BasicMaterial());
        material->AmbientColor(color);
        material->DiffuseColor(color);

        const auto node = Make<GeometryNode>();
        node->RenderGeometry(DrawManager::GetBoxData(true));
        node->EffectInst(material.Get());
        node->WorldMatrix(Make<SharedMatrix>(mat4f::Scaling(size) * mat4f::Translation(corner)).Get());
        world->Add(node.Get());
    };

    addBox({-40, -1, -10}, {80, 1, 70}, {0.16f, 0.18f, 0.24f});
    const vec3f colors[] = {{0.8f, 0.25f, 0.2f}, {0.2f, 0.5f, 0.8f}, {0.25f, 0.6f, 0.3f}};
    for (int row = 0; row < 11; ++row) {
        for (int column = -2; column <= 2; ++column) {
            const vec3f foot(4.0f * column, 0, 4.0f * row - 4);
            addBox(foot, {1, 1.6f, 1}, colors[(row + column + 2) % 3]);
            addBox(foot + vec3f(0.25f, 1.6f, 0.25f), {0.5f, 0.5f, 0.5f}, {4, 4, 3.6f});
        }
    }
    return world;
}

AutoPtr<GraphicScheme> MakeDaylight() {
    const auto sky = Make<LightInstance>(ELightType::Ambient);
    sky->EditDescription().mAmbientColor = {0.3f, 0.3f, 0.35f};
    const auto sun = Make<LightInstance>(ELightType::Directional);
    sun->EditDescription().mDirection.mValue = {0.5f, -0.8f, 0.6f};

    const auto scheme = Make<GraphicScheme>();
    scheme->AddInstance(sky.Get());
    scheme->AddInstance(sun.Get());
    return scheme;
}

bool DrawFrame(const std::string& stem) {
    const AutoPtr<AVirtualDevice> device = AVirtualDevice::Create();
    if (!device) return false;

    mat4f view;
    mat4f projection;
    ADevMatrix::ComputeViewMatrix(view, {3, 5, -10}, {-0.3f, -0.33f, 1}, {0, 1, 0});
    ADevMatrix::ComputeFOVProjection(projection, 0.7f, 1.0f * kWidth / kHeight, 1.0f, 100.0f, true);
    const auto camera = Make<ARenderCamera>(view, projection);
    const auto target = device->Targets().AcquireTarget(kWidth, kHeight, EFormat::B8G8R8X8, 4);

    CreateStdScriptFragments();
    const auto graph = ObjModel::Factory().Create<AFragment>("BloomOverDOF"_id);
    graph->Input("refTarget"_id)->AsObject(target);
    graph->Input("centerOfFocus"_id)->AsFloat(11);
    graph->Input("depthOfFocus"_id)->AsFloat(16);

    const auto context = Make<ADrawContext>(device.Get());
    context->GlobalGraphicScheme(MakeDaylight().Get());
    ScriptInterpreter interpreter(context.Get());
    if (!interpreter.RenderFrame(graph.Get(), camera.Get(), MakeAvenue(*device).Get(), target.Get())) return false;

    const AutoPtr<RasterImage> image = Sys::ImageHandler().ImageFromTarget(*target);
    return image && Sys::ImageHandler().SavePNG(image->Pixels(), FromUTF8(stem + ".png"));
}

bool Draw(const std::string& stem) {
    if (!GFXToolkit::Initialize()) return false;
    const ScopeGuard shutDown([] { GFXToolkit::Shutdown(); });
    return DrawFrame(stem);
}

const Gallery::Scene kScene("bloom-over-dof", Draw);

} // namespace
