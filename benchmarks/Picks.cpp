// Software point picks through the selection stage, at boxes all over the grid.

#include <benchmarks/Bench.h>
#include <benchmarks/BoxGrid.h>

#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/picking/SelectionRegions.h>
#include <qel/platform/objects/support/ScopeGuard.h>
#include <qel/selection/SelectionStage.h>
#include <qel/startup/GFXToolkit.h>
#include <qel/toolkit/nodes/GeometryNode.h>
#include <qel/toolkit/worlds/BSPWorld.h>

namespace Bench {
namespace {

using namespace QEL;
using namespace QEL::Graphics;

constexpr int kPicksPerRound = 200;

bool Run(int count) {
    if (!GFXToolkit::Initialize()) return false;
    const ScopeGuard shutDown([] { GFXToolkit::Shutdown(); });
    const auto device = BoxGrid::MakeDevice();
    if (!device) return false;

    const BoxGrid grid(count);
    const auto mesh = grid.MakeMesh();
    const auto world = Make<BSPWorld>();
    // Indexed by box, to compare with the node hit; the world keeps the nodes alive.
    std::vector<const ARenderNode*> nodes;
    for (int box = 0; box < count; ++box) {
        const auto node = Make<GeometryNode>();
        node->RenderGeometry(mesh.Get());
        node->WorldMatrix(Make<SharedMatrix>(grid.WorldMatrixOf(box)).Get());
        world->Add(node.Get());
        nodes.push_back(node.Get());
    }

    // A box may be as small as a pixel, and the aperture must not reach its neighbours.
    const vec2f size(BoxGrid::kWidth, BoxGrid::kHeight);
    const auto region = Make<PointRegion>(vec2f(), size, 0.25f);
    // The stage gets the addresses of this and of the hit list, so both are declared before it and
    // outlive it.
    const SelectionContext selection{.mRegionFlags = ESelectionFlags::NearestOnly};
    IIntersectionList hits;

    const auto camera = grid.MakeCamera();
    const auto stage = Make<SelectionStage>(device.Get());
    stage->Initialize(true);
    stage->SetArgument("World"_id, world);
    stage->SetArgument("Camera"_id, camera);
    stage->SetArgument("Selection Region"_id, region);
    stage->SetArgument("Selection Context"_id, &selection);
    stage->SetArgument("Intersection List"_id, &hits);

    camera->Activate(*stage->Context());
    // Taken after the camera is activated, so that the aim uses the same view as the picks.
    const mat4f toDevice = stage->Context()->ViewProjMatrix()->Values();

    bool allFound = true;
    const auto pickAll = [&] {
        for (int pick = 0; pick < kPicksPerRound; ++pick) {
            // Spreads the picks over the whole grid: of 100,000 boxes, pick 1 aims at 501 and pick
            // 199 at 99,699. The added pick keeps the step from being a plain 500, and the
            // remainder wraps small grids: of 100 boxes, pick 199 gives 298 and so box 98. The
            // product is taken in 64 bits because a large count times 199 can exceed an int.
            const int box = int(std::int64_t(count) * pick / kPicksPerRound + pick) % count;
            const vec3f seen = ProjectPoint(grid.PositionOf(box), toDevice);
            region->Position(vec2f(1 + seen.x, 1 - seen.y) * size / 2.0f);

            hits.Clear();
            // One miss leaves the flag false for good, yet the later picks still run, so a round
            // has the same number of picks either way. The first hit is read only when there is
            // exactly one.
            allFound &= stage->RunInternal() && hits.Count() == 1 && hits[0]->HitNode() == nodes[box];
        }
    };

    // Milliseconds a round become microseconds a pick: a round of 2 ms gives 10.
    Report("pick_us", 1000 * Measure({pickAll}, 49).front().wallMs / kPicksPerRound);
    return Check(allFound, "a pick did not find the box that it aimed at");
}

const Workload kWorkload("picks", 100000, Run);

} // namespace
} // namespace Bench
