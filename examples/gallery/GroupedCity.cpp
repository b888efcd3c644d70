// A world drawn by a pipeline: one block of buildings shared by thousands of groups, most of them culled, with
// glass towers that are set aside, sorted and blended.

#include "Gallery.h"

#include <qel/agents/StandardAgents.h>
#include <qel/agents/drawing/TransparencyAgent.h>
#include <qel/pipeline/APipeline.h>
#include <qel/platform/devices/cameras/ARenderCamera.h>
#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/device/AVirtualDevice.h>
#include <qel/platform/devices/device/targets/TargetCache.h>
#include <qel/platform/devices/effects/EffectCache.h>
#include <qel/platform/devices/effects/stock/BasicMaterialEffectInstance.h>
#include <qel/platform/devices/images/ImageHandler.h>
#include <qel/platform/devices/lighting/GraphicScheme.h>
#include <qel/platform/devices/lighting/LightInstance.h>
#include <qel/platform/devices/meshes/DrawManager.h>
#include <qel/platform/devices/meshes/SimpleMesh.h>
#include <qel/platform/devices/states/RenderStateCache.h>
#include <qel/platform/devices/system/Sys.h>
#include <qel/platform/objects/support/ScopeGuard.h>
#include <qel/startup/GFXToolkit.h>
#include <qel/toolkit/nodes/GeometryNode.h>
#include <qel/toolkit/nodes/GroupNode.h>
#include <qel/toolkit/worlds/BSPWorld.h>

namespace {

using namespace QEL;
using namespace QEL::Graphics;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kSamples = 4;
constexpr int kBlocksEachWay = 30;
constexpr float kBlockPitch = 12;

/// A box that stands on `foot`.
AutoPtr<GeometryNode> Building(AVirtualDevice& device, const vec3f& foot, const vec3f& size, const vec4f& color) {
    const auto material = NewEffectInstance<BasicMaterialEffectInstance>(&device, StockEffectNames::BasicMaterial());
    material->AmbientColor(color.XYZ());
    material->DiffuseColor(color.XYZ());
    material->SpecularColor({});
    material->Opacity(color.w);

    const mat4f placement = mat4f::Translation({-0.5f, 0, -0.5f}) * mat4f::Scaling(size) * mat4f::Translation(foot);
    const auto node = Make<GeometryNode>();
    node->RenderGeometry(DrawManager::GetBoxData(true));
    node->EffectInst(material.Get());
    node->WorldMatrix(Make<SharedMatrix>(placement).Get());
    return node;
}

AutoPtr<GroupNode> Group(std::initializer_list<AutoPtr<ARenderNode>> children, const mat4f& placement = {}) {
    const auto group = Make<GroupNode>();
    group->World(Make<BSPWorld>().Get());
    group->WorldMatrix(Make<SharedMatrix>(placement).Get());
    for (const AutoPtr<ARenderNode>& child : children)
        group->AddChild(child.Get(), false);
    return group;
}

AutoPtr<IWorld> MakeCity(AVirtualDevice& device) {
    const auto block = Group({Building(device, {0, -0.2f, 0}, {10, 0.2f, 10}, {0.62f, 0.64f, 0.6f, 1}),
                              Building(device, {-2.5f, 0, -2.5f}, {3.5f, 2, 3.5f}, {0.85f, 0.45f, 0.3f, 1}),
                              Building(device, {2.5f, 0, -2.5f}, {3, 4, 3}, {0.95f, 0.88f, 0.72f, 1}),
                              Building(device, {-2.5f, 0, 2.5f}, {2.5f, 1, 3.5f}, {0.4f, 0.62f, 0.35f, 1}),
                              Building(device, {2.5f, 0, 2.5f}, {1.2f, 7, 1.2f}, {0.9f, 0.9f, 0.9f, 1}),
                              Building(device, {2.5f, 0, 2.5f}, {3.6f, 9, 3.6f}, {0.3f, 0.65f, 1, 0.45f})});

    const auto city = Make<BSPWorld>();
    for (int x = -kBlocksEachWay; x <= kBlocksEachWay; ++x) {
        for (int z = -kBlocksEachWay; z <= kBlocksEachWay; ++z) {
            const float height = 1 + 0.5f * std::sin(1.7f * x + 2.9f * z * z);
            const mat4f placement = mat4f::Scaling({1, height, 1}) * mat4f::Rotation(1, kPi<float> / 2 * (x * x + z)) *
                                    mat4f::Translation(vec3f(x, 0, z) * kBlockPitch);
            city->Add(Group({block}, placement).Get());
        }
    }
    return city;
}

void SetUpView(ADrawContext& context) {
    mat4f view;
    mat4f projection;
    ADevMatrix::ComputeViewMatrix<float>(view, {6, 26, -30}, {0.5f, -0.36f, 1}, {0, 1, 0});
    ADevMatrix::ComputeFOVProjection(projection, 0.75f, 1.0f * kWidth / kHeight, 5.0f, 800.0f, true);
    Make<ARenderCamera>(view, projection)->Activate(context);

    const auto sun = Make<LightInstance>(ELightType::Directional);
    sun->EditDescription().mDirection.mValue = {0.25f, -1, 0.7f};
    sun->EditDescription().mColor.mValue = {0.72f, 0.68f, 0.6f};
    sun->EditDescription().mAmbientColor = {0.34f, 0.36f, 0.42f};
    const auto scheme = Make<GraphicScheme>();
    scheme->AddInstance(sun.Get());
    context.GlobalGraphicScheme(scheme.Get());
}

void DrawFrame(ADrawContext& context, IWorld& world) {
    AVirtualDevice& device = *context.VirtualDevice();
    device.Clear(EClearFlags::All, {0.16f, 0.19f, 0.25f, 1});

    APipeline pipeline(StdOpaqueAgents());
    pipeline.MultiThreaded(true);
    pipeline.Run(context, TraversalState::NewTraversalState(), &world);

    TraversalStateList& glass = FindAgent<TransparencyAgent>(pipeline.Agents())->List();
    glass.mSortMode = TraversalStateList::ESortMode::ByDepth;
    glass.mSortDirection = context.ViewDirection();
    glass.Sort();

    device.SetDepthStencilState(device.States().Acquire<ADepthStencilState>("ZLessNoW"_id));
    device.SetBlendState(device.States().Acquire<ABlendState>("BlendMultOver"_id));
    glass.Draw(context);
}

bool Draw(const std::string& stem) {
    if (!GFXToolkit::Initialize()) return false;
    const ScopeGuard shutDown([] { GFXToolkit::Shutdown(); });

    const AutoPtr<AVirtualDevice> device = AVirtualDevice::Create();
    if (!device) return false;

    const auto target = device->Targets().AcquireTarget(kWidth, kHeight, EFormat::B8G8R8A8, kSamples);
    const auto depth = device->Targets().AcquireTarget(kWidth, kHeight, EFormat::D24S8, kSamples);
    device->SetTarget(target.Get(), depth.Get());

    ADrawContext context(device.Get());
    SetUpView(context);
    DrawFrame(context, *MakeCity(*device));

    const AutoPtr<RasterImage> image = Sys::ImageHandler().ImageFromTarget(*target);
    return image && Sys::ImageHandler().SavePNG(image->Pixels(), FromUTF8(stem + ".png"));
}

const Gallery::Scene kScene("grouped-city", Draw);

} // namespace
