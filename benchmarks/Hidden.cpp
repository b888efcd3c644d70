// The visible edges of COUNT boxes, and the lines along which a tenth as many spheres cross.

#include <benchmarks/Bench.h>
#include <benchmarks/BoxGrid.h>
#include <qel/hiddenline/HLRStage.h>
#include <qel/hiddenline/intersection/IntersectionEdges.h>
#include <qel/nodes/solids/RoundNodes.h>
#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/fragments/FragmentGraph.h>
#include <qel/platform/devices/meshes/RenderItem.h>
#include <qel/platform/objects/support/ScopeGuard.h>
#include <qel/platform/objects/system/ObjModel.h>
#include <qel/scripting/ScriptInterpreter.h>
#include <qel/startup/DefaultStyles.h>
#include <qel/startup/GFXToolkit.h>
#include <qel/toolkit/worlds/BSPWorld.h>

namespace Bench {

namespace {

using namespace QEL;
using namespace QEL::Graphics;

/// The visible segments at the count of the test run and at those that the figures are given for, copied from runs:
/// which pieces of each edge show follows the depth map, so no sum over the boxes gives them. Take them again only for
/// a change whose pictures show that it means to move them.
constexpr std::pair<int, int> kKnownSegments[] = {{100, 896}, {400, 3'430}, {1'000, 8'426}, {10'000, 92'471}};

struct SegmentCounter : IVectorOutput {
    bool OutputRenderItemImp(const RenderItem& item) override {
        count += item.RenderGeometry()->PrimitiveCount();
        return true;
    }

    int count = 0;
};

bool RemoveHiddenLines(AVirtualDevice& device, const BoxGrid& grid) {
    const auto world = grid.MakeItemWorld();

    const auto counter = Make<SegmentCounter>();
    const auto stage = Make<HLRStage>(&device);
    if (!stage->Initialize(true)) return false;
    stage->SetArgument("World"_id, world);
    stage->SetArgument("Camera"_id, BoxGrid::MakeSlantedCamera(*world));
    stage->SetArgument("VectorOutput"_id, counter);
    stage->Argument("HLRParameters"_id).AsObject<HLRControlParameter>()->mEdgeMode =
        HLRControlParameter::EEdgeMode::Edges;

    Report("hidden", TimeOnce([&] { stage->RunInternal(0, nullptr, true); }));
    const int segments = counter->count;
    Report("hidden_segments", segments);
    // Again, with the shaders compiled and the edge tables made.
    Report("hidden_again", TimeOnce([&] { stage->RunInternal(0, nullptr, true); }));
    const auto* const known = std::ranges::find(kKnownSegments, grid.Count(), &std::pair<int, int>::first);
    return Check(segments > 0, "no line is visible") &&
           Check(counter->count == 2 * segments, "a second run finds other segments") &&
           Check(known == std::end(kKnownSegments) || segments == known->second,
                 "the boxes show another number of segments than before");
}

/// Answers the number of pairs. Each sphere reaches into its four neighbours.
int IntersectSpheres(AVirtualDevice& device, const BoxGrid& grid, bool multiThreaded) {
    constexpr int kSamples = 24;
    const auto world = Make<BSPWorld>();
    for (int index = 0; index < grid.Count(); ++index) {
        const auto sphere = Make<Sphere<double>>(vec3d(grid.PositionOf(index)), 1.3);
        sphere->SamplingCountU(kSamples);
        sphere->SamplingCountV(kSamples);
        world->Add(Make<SphereNode<double>>(sphere).Get());
    }

    ScriptInterpreter interpreter(Make<ADrawContext>(&device).Get());
    const auto camera = grid.MakeCamera();
    const auto graph = ObjModel::Factory().Create<FragmentGraph>(IntersectionEdges::GraphName());
    graph->Input("multiThreaded"_id)->AsBool(multiThreaded);

    Report(multiThreaded ? "intersect_parallel" : "intersect_serial",
           TimeOnce([&] { interpreter.RenderFrame(graph.Get(), camera.Get(), world.Get(), nullptr); }));
    return graph->Output(0)->AsInt();
}

bool Run(int count) {
    if (!GFXToolkit::Initialize()) return false;
    const ScopeGuard shutDown([] { GFXToolkit::Shutdown(); });
    InitStyleGraphs();
    const auto device = BoxGrid::MakeDevice();
    if (!device || !RemoveHiddenLines(*device, BoxGrid(count))) return false;

    const BoxGrid spheres(std::max(2, count / 10));
    const int pairs = IntersectSpheres(*device, spheres, false);
    Report("intersect_pairs", pairs);
    return Check(pairs > spheres.Count(), "no spheres overlap") &&
           Check(IntersectSpheres(*device, spheres, true) == pairs, "the parallel run finds other pairs");
}

const Workload kWorkload("hidden", 10000, Run);

} // namespace

} // namespace Bench
