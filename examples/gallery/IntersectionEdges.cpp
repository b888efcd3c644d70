// Solids that pass through one another, with the lines along which they cross in red.

#include "Gallery.h"
#include "Host.h"

#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/fragments/FragmentGraph.h>
#include <qel/platform/objects/system/ObjModel.h>
#include <qel/scripting/ScriptInterpreter.h>
#include <qel/stages/BaseStage.h>
#include <qel/toolkit/worlds/ARenderList.h>
#include <qel/toolkit/worlds/BSPWorld.h>

namespace {

using namespace Gallery;

/// Edges lie in the surfaces that make them, which would hide them in part.
void PullForward(IWorld& edges) {
    constexpr int kPriority = 300;
    const IteratorPtr nodes = edges.GetIterator();
    nodes->MoveFirst({});
    while (ISpatialNode* node = nodes->MoveNext())
        node->RenderNode()->Priority(kPriority);
}

bool Draw(const std::string& stem) {
    const Host host;
    if (!host) return false;

    // In centimetres: the triangle test takes triangles much smaller than a unit for touching.
    const auto world = Make<BSPWorld>();
    const mat4f leaning = mat4f::Rotation(0, -0.6f) * mat4f::Translation({0, 100, 0});
    for (const auto& solid : {
             host.Block({0, -100, 0}, {1100, 100, 600}, {0.85f, 0.85f, 0.8f, 1}),
             host.Block({240, -50, 40}, {200, 260, 200}, {0.6f, 0.8f, 0.7f, 1}),
             host.Shape(Ring(0, 160), mat4f::Translation({-240, 60, 20}), {0.6f, 0.72f, 0.9f, 1}, 0.3f),
             host.Shape(Ring(0, 80), mat4f::Translation({310, 190, -10}), {0.9f, 0.9f, 0.9f, 1}, 0.3f),
             host.Shape(Ring(200, 50), leaning, {1, 0.9f, 0.6f, 1}),
         })
        world->Add(solid.Get());
    const auto camera = host.Camera({100, 550, -1000}, {0, 60, 0}, 0.6f, 100, 5000);
    if (!camera) return false;

    // The viewport decides the levels of detail, for which the edges are computed and kept.
    host.Device().SetTargets(std::array{host.Target()}, nullptr);
    ScriptInterpreter interpreter(Make<ADrawContext>(&host.Device()).Get());
    const auto graph = ObjModel::Factory().Create<FragmentGraph>("IntersectionEdgesFragmentGraph"_id);
    const auto newEdges = Make<ARenderList>();
    graph->Input("intersectionEdgesWorld"_id)->AsObject(newEdges);
    graph->Input("multiThreaded"_id)->AsBool(true);
    if (!interpreter.RenderFrame(graph.Get(), camera.Get(), world.Get(), nullptr)) return false;
    PullForward(*newEdges);

    const auto stage = Make<BaseStage>(&host.Device());
    if (!stage->Initialize(true)) return false;
    stage->SetArgument("Lighting"_id, Daylight({0.5f, -1, 0.8f}));
    stage->Arguments()["List of Agent Strings"_id]->AsStringList({"DrawFilterAgent"_id, "RealizeBoxAgent"_id,
                                                                  "FrustumAgent"_id, "LODAgent"_id, "SwapAgent"_id,
                                                                  "IntersectionEdgesDisplayAgent"_id, "DrawAgent"_id});
    return host.Render(stage, camera, world) && host.Save(stem);
}

const Scene kScene("intersection-edges", Draw);

} // namespace
