// A frame drawn by a graph of scripts: depth of field and bloom, with the steps on the way shown as insets.

#include "Gallery.h"
#include "Host.h"

#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/device/targets/TargetCache.h>
#include <qel/platform/devices/fragments/AFragment.h>
#include <qel/platform/objects/system/ObjModel.h>
#include <qel/scripting/ScriptInterpreter.h>
#include <qel/scripting/library/StdScriptFragments.h>
#include <qel/toolkit/worlds/ARenderList.h>

namespace Gallery {
namespace {

/// Rows of pillars that run into the distance, each with a lamp on top.
AutoPtr<IWorld> MakeAvenue(const Host& host) {
    const vec4f colors[] = {{0.8f, 0.25f, 0.2f, 1}, {0.2f, 0.5f, 0.8f, 1}, {0.25f, 0.6f, 0.3f, 1}};
    const vec4f dazzling(5, 5, 4, 1);
    const AutoPtr<SimpleMesh> lamp = Ring(0, 0.3f);

    const auto world = Make<ARenderList>();
    world->Add(host.Block({0, -1, 25}, {160, 1, 70}, {0.16f, 0.18f, 0.24f, 1}).Get());
    for (int row = 0; row < 11; ++row) {
        for (int column = 0; column < 5; ++column) {
            const vec3f foot(4.0f * column - 7.5f, 0, 4.0f * row - 3);
            world->Add(host.Block(foot, {1, 1.6f, 1}, colors[(row + column) % 3]).Get());
            world->Add(host.Shape(lamp, mat4f::Translation(foot + vec3f(0, 1.9f, 0)), dazzling).Get());
        }
    }
    return world;
}

/// The graph leaves the background's alpha at 0. A copy through a format without alpha makes it 1.
bool MakeOpaque(AVirtualDevice& device, ATarget* target) {
    const auto opaque = device.Targets().AcquireTarget(target->Width(), target->Height(), EFormat::B8G8R8X8);
    return device.CopyTarget(target, opaque.Get()) && device.CopyTarget(opaque.Get(), target);
}

bool Draw(const std::string& stem) {
    const Host host;
    if (!host) return false;

    CreateStdScriptFragments();
    const auto graph = ObjModel::Factory().Create<AFragment>("BloomOverDOF"_id);
    graph->Input("refTarget"_id)->AsObject(host.Target());

    const auto context = Make<ADrawContext>(&host.Device());
    context->GlobalGraphicScheme(Daylight({0.5f, -0.8f, 0.6f}).Get());
    const auto camera = host.Camera({3, 5, -10}, {0, 1.7f, 0}, 0.7f);
    if (!camera) return false;

    ScriptInterpreter interpreter(context.Get());
    return interpreter.RenderFrame(graph.Get(), camera.Get(), MakeAvenue(host).Get(), host.Target()) &&
           MakeOpaque(host.Device(), host.Target()) && host.Save(stem);
}

const Scene kScene("bloom-over-dof", Draw);

} // namespace
} // namespace Gallery
