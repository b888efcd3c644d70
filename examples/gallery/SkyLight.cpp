// A physical sky is baked into a cube map, which is drawn behind the scene and, convolved, lights it. The spheres grow
// glossier to the right; they stand on a ground plane, and a lamp casts their shadows.

#include "Gallery.h"
#include "Host.h"

#include <qel/agents/StandardAgents.h>
#include <qel/effects/sky/SunAndSkyTexture.h>
#include <qel/pipeline/APipeline.h>
#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/device/ScopedDeviceState.h>
#include <qel/platform/devices/effects/EffectCache.h>
#include <qel/platform/devices/effects/stock/BasicMaterialEffectInstance.h>
#include <qel/platform/devices/states/RenderStateCache.h>
#include <qel/platform/objects/system/ObjModel.h>
#include <qel/scripting/ScriptInterpreter.h>
#include <qel/toolkit/traversal/TraversalState.h>
#include <qel/toolkit/worlds/ARenderList.h>
#include <qel/utilities/lighting/IBLMaps.h>
#include <qel/utilities/lighting/ShadowHelper.h>

#include <cstdio>

namespace Gallery {
namespace {

using namespace QEL::Utilities;

// The vertex position itself serves as the direction for the lookup. A cube map ignores its
// length, so it needs no normalizing. The sky is the only uniform, which is why DrawSky sets it by
// index 0.
constexpr std::string_view kSkyEffect = R"(
    uniform samplerCube gSky;
    attribute vec3 position : POSITION;
    varying vec3 vDirection;
    output vec4 color : COLOR0;
    vertex Place { void main() { gl_Position = qelProject(position); vDirection = position; } }
    pixel Fill { void main() { color = texture(gSky, vDirection); } }
    technique RenderSkyCube { pass P0 { vertex = Place; pixel = Fill; } })";

AutoPtr<ASimpleTexture> BakeSky(AVirtualDevice& device) {
    const auto sky = Make<SunAndSkyParameters>();
    sky->mYIsUp = true;
    // The sun stands on the left and toward the camera, the side where the lamp is placed too, so
    // light and shadows agree.
    sky->mSunDirection = {-0.8f, 0.5f, -0.5f};
    sky->mSunDiskIntensity = 0.3f;
    sky->mMultiplier = 2.2f;
    sky->mGroundColor = {0.4f, 0.36f, 0.3f, 1};
    return Make<SunAndSkyTexture>(*sky)->BakeCube(device, 256);
}

AutoPtr<IWorld> MakeSpheres(const Host& host) {
    const AutoPtr<SimpleMesh> sphere = Ring(0, 1);
    const auto world = Make<ARenderList>();
    for (int i = 0; i < 5; ++i) {
        // Each sphere gets its own material, because the lines below change it. The mesh is shared
        // by all five.
        const auto material = InterfaceCast<BasicMaterialEffectInstance>(host.Material({1, 1, 1, 1}));
        // This runs 0, 0.25, 0.5, 0.75, 1. Diffuse color fades by as much as specular color grows,
        // so red stays at 0.9 in sum and no sphere reflects more than it receives. Shininess goes
        // 1, 4, 16, 64, 256, by equal factors.
        const float mirror = static_cast<float>(i) / 4;
        material->DiffuseColor(vec3f(0.9f, 0.35f, 0.2f) * (1 - mirror));
        material->SpecularColor(vec3f(0.9f, 0.9f, 0.9f) * mirror);
        material->Shininess(std::exp2(8 * mirror));

        // Spheres of radius 1 stand 2.4 apart, from -4.8 to 4.8, with their lowest points at y =
        // 0. The white material given here is replaced on the next line.
        const auto node = host.Shape(sphere, mat4f::Translation({2.4f * i - 4.8f, 1, 0}), {1, 1, 1, 1});
        node->EffectInst(material.Get());
        world->Add(node.Get());
    }
    return world;
}

AutoPtr<LightInstance> MakeLamp(AVirtualDevice& device, IWorld& casters, IRenderCamera& camera) {
    const auto lamp = Make<LightInstance>(ELightType::Point);
    lamp->EditDescription().mPosition.mValue = {-9, 7, -6};
    lamp->EditDescription().mColor.mValue = {0.6f, 0.5f, 0.35f};
    // Without a specular part the lamp leaves no highlight of its own, so what the glossy spheres
    // mirror is the sky.
    lamp->EditDescription().mSpecularColor.mValue = {};

    const auto map = ShadowHelper::CreateShadowMap(device, ShadowType::Depth, ELightType::Point, 2048);
    const bool isDrawn = map && ShadowHelper::UpdateShadowMap(device, *map, casters, *lamp, camera, casters.WorldBox(0),
                                                              {}, ShadowType::Depth, ShadowFit::Scene);
    // Null stands for a map that could not be created or drawn. Draw checks for it before using
    // the lamp.
    return isDrawn ? lamp : nullptr;
}

bool DrawSky(ScriptInterpreter& interpreter, IRenderCamera& camera, const ASimpleTexture& cube,
             const std::string& file) {
    const auto sky = ObjModel::Factory().Create<AFragment>("VE_SkyBackground"_id);
    const std::wstring_view path = TextOf(InternA(file));
    sky->Input("skyBackgroundTexturePath"_id)->AsString(path);
    // The fragment takes its sky as a path, so the cube makes a detour through a file. It is
    // rendered only if the file was written.
    const bool isLoaded = cube.SaveToFile(path) && interpreter.RenderFragment(sky.Get(), &camera, nullptr, nullptr);
    // The file is removed on success and on failure alike, before the return below. By now the
    // fragment has been rendered and has no more need of it.
    std::remove(file.c_str());

    AVirtualDevice& device = interpreter.VirtualDevice();
    const auto effect = device.Effects().AcquireFromText(kSkyEffect);
    if (!isLoaded || !effect) return false;

    const auto instance = effect->NewInstance();
    instance->Values().AsTexture(0, sky->Output("skyBackgroundCubeMap"_id)->AsObject<TextureInstance>());
    // A context of its own keeps the replaced effect and the sky's camera away from the one that
    // Draw uses for the scene.
    const auto context = Make<ADrawContext>(&device);
    context->OverrideEffect(instance.Get());
    sky->Output("skyBackgroundSkyCamera"_id)->AsObject<IRenderCamera>()->Activate(*context);

    // The states set on the next line are undone when the function returns. Otherwise the spheres
    // would be drawn without a depth test.
    const ScopedStates restore(device);
    device.States().Acquire("FillNoZNoBlendNoCull"_id)->Apply(device);
    APipeline(StdDrawAgents()).Run(*context, TraversalState::NewTraversalState(), sky->Output(0)->AsObject<IWorld>());
    return true;
}

bool Draw(const std::string& stem) {
    const Host host;
    if (!host) return false;

    AVirtualDevice& device = host.Device();
    const auto context = Make<ADrawContext>(&device);
    const auto camera = host.Camera({1.5f, 2.4f, -10}, {0, 1.6f, 0}, kPi<float> / 4, 1, 2000);
    if (!camera) return false;
    const auto spheres = MakeSpheres(host);
    const auto lamp = MakeLamp(device, *spheres, *camera);
    // The same cube lights the scene and is drawn behind it, so reflections and background match.
    const auto cube = BakeSky(device);
    const auto skyLight = Make<IBLInstance>(Make<TextureInstance>(cube).Get());
    // The lamp is tested first, so no maps are generated after it has failed. The convolved maps
    // must be ready before the instance joins the scheme and anything is drawn with it.
    if (!lamp || !GenerateIBLMaps(*context, *skyLight, 4, IBLImageGeneratorFragment::EDimensions::Size128x64, true))
        return false;

    const auto scheme = Make<GraphicScheme>();
    scheme->AddInstance(skyLight.Get());
    scheme->AddInstance(lamp.Get());
    context->GlobalGraphicScheme(scheme.Get());

    ScriptInterpreter interpreter(context.Get());
    const auto ground = ObjModel::Factory().Create<AFragment>("VE_GroundPlane"_id);
    ground->Input("FlipGroundPlane"_id)->AsBool(true);
    // The spheres go in as the fragment's world, and its output world is all that is drawn in the
    // end. It therefore has to carry both the spheres and the plane.
    if (!interpreter.RenderFragment(ground.Get(), nullptr, spheres.Get(), nullptr)) return false;

    // The shadow map, the cube and the lighting maps are drawn beforehand, since they need targets
    // of their own. The picture's target is set only now.
    device.SetTarget(host.Target(), host.DepthStencil());
    device.Clear(EClearFlags::All, {0, 0, 0, 1});
    // The sky goes first and leaves the depths as cleared, so everything drawn afterwards covers
    // it.
    if (!DrawSky(interpreter, *camera, *cube, stem + ".dds")) return false;

    camera->Activate(*context);
    APipeline(StdDrawAgents())
        .Run(*context, TraversalState::NewTraversalState(), ground->Output("World"_id)->AsObject<IWorld>());
    return host.Save(stem);
}

const Scene kScene("sky-light", Draw);

} // namespace
} // namespace Gallery
