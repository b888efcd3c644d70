/*
 * Draws a single blue torus without a window and saves it as `hello.png`. The node goes into a
 * world, and the world, a camera and two targets are handed to a stage by name; a renderer then
 * runs the stage for one frame. The color target is read back into an image only if that frame
 * succeeded.
 */
#include <qel/nodes/solids/RoundNodes.h>
#include <qel/platform/devices/cameras/ARenderCamera.h>
#include <qel/platform/devices/device/AVirtualDevice.h>
#include <qel/platform/devices/device/targets/TargetCache.h>
#include <qel/platform/devices/effects/EffectCache.h>
#include <qel/platform/devices/effects/stock/BasicMaterialEffectInstance.h>
#include <qel/platform/devices/images/ImageHandler.h>
#include <qel/platform/devices/system/Sys.h>
#include <qel/stages/renderers/StageRenderer.h>
#include <qel/stages/scene/Draw3dStage.h>
#include <qel/startup/GFXToolkit.h>
#include <qel/toolkit/worlds/BSPWorld.h>

using namespace QEL;
using namespace QEL::Graphics;

bool DrawTorus() {
    const auto device = AVirtualDevice::Create();
    if (!device) return false;

    const auto blue = NewEffectInstance<BasicMaterialEffectInstance>(device.Get(), StockEffectNames::BasicMaterial());
    blue->DiffuseColor({0.2f, 0.5f, 0.9f});
    const auto torus = Make<TorusNode<float>>(Make<Torus<float>>(vec3f(), 2.0f, 0.7f, vec3f(0.3f, 1, -0.8f)));
    torus->EffectInst(blue.Get());
    const auto world = Make<BSPWorld>();
    world->Add(torus.Get());

    mat4f view, projection;
    ADevMatrix::ComputeViewMatrix<float>(view, {0, 0, -9}, {0, 0, 1}, {0, 1, 0});
    // The aspect of 4 / 3 has to match the 800 by 600 targets. The torus reaches 2.7 from its
    // center, 9 away from the camera, so it lies between about 6.3 and 11.7, well within 1 and 20.
    if (!ADevMatrix::ComputeFOVProjection<float>(projection, 0.7f, 4.0f / 3, 1, 20, true)) return false;

    const auto target = device->Targets().AcquireTarget(800, 600, EFormat::B8G8R8A8);
    const auto stage = Make<Draw3dStage>(device.Get());
    stage->Initialize(true);
    stage->SetArgument("World"_id, world);
    stage->SetArgument("Camera"_id, Make<ARenderCamera>(view, projection));
    stage->SetArgument("Target"_id, target);
    stage->SetArgument("DepthStencil"_id, device->Targets().AcquireTarget(800, 600, EFormat::D24S8));
    return Make<StageRenderer>(device.Get(), stage)->RenderFrame() &&
           Sys::ImageHandler().SavePNG(Sys::ImageHandler().ImageFromTarget(*target)->Pixels(), L"hello.png");
}

int main() {
    // Drawing has a function of its own so that its device, world and stage are released before
    // `Shutdown`.
    const bool drawn = GFXToolkit::Initialize() && DrawTorus();
    GFXToolkit::Shutdown();
    return drawn ? 0 : 1;
}
