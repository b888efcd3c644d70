// A scene and its view are saved into one package. What is drawn is only what comes out of the file again.

#include "Gallery.h"
#include "Host.h"

#include <qel/nodes/solids/RoundNodes.h>
#include <qel/platform/devices/effects/EffectInstance.h>
#include <qel/serialization/scene/PersistentObjectManager.h>
#include <qel/serialization/scene/ViewManager.h>
#include <qel/stages/scene/Draw3dStage.h>

namespace {

using namespace Gallery;
using namespace QEL::Serialization;

constexpr const wchar_t* kSceneName = L"Rotunda";

void AddRotunda(const Host& host, IWorld& world) {
    constexpr int kColumns = 12;
    constexpr int kSmooth = 64;
    constexpr vec3d kUp(0, 1, 0);
    constexpr vec4f kMarble(0.9f, 0.87f, 0.8f, 1);
    // All round parts pass through here for their sampling counts and material. The model must be
    // a surface of doubles, since it is accessed as one.
    const auto add = [&](const AutoPtr<APrimitiveNode>& node, const vec4f& color) {
        node->ModelAs<Surface<double>>()->SamplingCountU(kSmooth);
        node->ModelAs<Surface<double>>()->SamplingCountV(kSmooth);
        node->EffectInst(host.Material(color, 0.4f).Get());
        world.Add(node.Get());
    };
    const auto drum = [&](double radius, double height, const vec3d& foot) {
        add(Make<CylinderNode<double>>(Make<Cylinder<double>>(radius, height, kUp, foot)), kMarble);
    };

    world.Add(host.Block({0, -0.5f, 0}, {18, 0.5f, 18}, {0.35f, 0.55f, 0.3f, 1}).Get());
    // Two steps of 0.4 put the floor at 0.8. The columns stand there and end at 0.8 + 4.2 = 5,
    // inside the torus, which reaches from 4.65 to 5.55. The ball, of radius 1.3 around height
    // 2.1, touches the floor at 0.8.
    drum(6, 0.4, {});
    drum(5.2, 0.4, kUp * 0.4);
    for (int i = 0; i < kColumns; ++i) {
        // The half step puts the columns at 15, 45, 75 degrees and so on. None stands at 270
        // degrees, so a gap opens toward negative z, the side the camera is on.
        const double angle = kTwoPi<double> * (i + 0.5) / kColumns;
        drum(0.3, 4.2, {4.3 * std::cos(angle), 0.8, 4.3 * std::sin(angle)});
    }
    add(Make<TorusNode<double>>(Make<Torus<double>>(kUp * 5.1, 4.3, 0.45, kUp)), kMarble);
    add(Make<ConeNode<double>>(Make<Cone<double>>(4.9, 2.2, kUp, kUp * 5.4)), {0.7f, 0.3f, 0.2f, 1});
    add(Make<SphereNode<double>>(Make<Sphere<double>>(kUp * 2.1, 1.3)), {0.95f, 0.7f, 0.2f, 1});
}

bool Save(const Host& host, const KString& path) {
    PersistentObjectManager scene(&host.Device());
    AddRotunda(host, *scene.World());

    const auto view = Make<ViewManager>(&host.Device());
    const auto camera = host.Camera({7, 7, -20}, {0, 2.8f, 0});
    if (!camera) return false;
    view->Camera(camera.Get());
    view->Lighting(Daylight({0.4f, -0.8f, 0.8f}).Get());

    const auto package = DataDriver::NewPackage(path, EPackageOperation::Create);
    // World and view are stored under the same name, and loading asks for both by it. The package
    // is written only after both have gone in. If either fails, the rest is skipped and the result
    // is false.
    return scene.SaveWorld(package.Get(), kSceneName) && view->SaveView(package.Get(), kSceneName) && package->Save();
}

bool Draw(const std::string& stem) {
    const Host host;
    const KString path = FromUTF8(stem + ".zip");
    // Save has to finish before the package is opened again. Its world, view and package are
    // locals that end with it, so nothing but the file passes between the two halves.
    if (!host || !Save(host, path)) return false;

    // Both managers are new and empty, and LoadWorld and LoadView fill them below.
    PersistentObjectManager scene(&host.Device());
    const auto view = Make<ViewManager>(&host.Device());
    const auto package = DataDriver::NewPackage(path, EPackageOperation::Open);
    if (!scene.LoadWorld(package.Get(), kSceneName) || !view->LoadView(package.Get(), kSceneName)) return false;

    const auto stage = Make<Draw3dStage>(&host.Device());
    if (!stage->Initialize(true)) return false;
    // Lighting and camera come from the loaded view, not from the values used when saving. A part
    // lost in the file would therefore show in the picture.
    stage->SetArgument("Lighting"_id, view->Lighting());
    return host.Render(stage, view->Camera(), scene.World()) && host.Save(stem);
}

const Scene kScene("saved-and-loaded", Draw);

} // namespace
