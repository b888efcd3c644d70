// Polylines of ten segments through a dashed, weighted style whose results are kept.

#include <benchmarks/Bench.h>
#include <benchmarks/BoxGrid.h>

#include <qel/agents/StandardAgents.h>
#include <qel/pipeline/APipeline.h>
#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/objects/system/ObjModel.h>
#include <qel/startup/DefaultStyles.h>
#include <qel/startup/GFXToolkit.h>
#include <qel/stylization/graph/StyleGraph.h>
#include <qel/stylization/styles/LineStroke.h>
#include <qel/stylization/styles/LineStyleCache.h>
#include <qel/stylization/tessellation/LineStrips.h>
#include <qel/toolkit/nodes/GeometryNode.h>
#include <qel/toolkit/traversal/TraversalState.h>
#include <qel/toolkit/worlds/BSPWorld.h>

#include <cmath>

namespace Bench {
namespace {

using namespace QEL;
using namespace QEL::Graphics;

/// With everything in it `scale` times as long as for 10,000 lines.
AutoPtr<StyleGraph> DashedStyle(double scale) {
    const auto stroke = Make<LineStroke>();
    stroke->LineWeightInDeviceUnits(0.05 * scale);
    stroke->LineCap(Symbols::SE_LineCap::None);
    const auto dashes = LineStyleCache::Current()->Acquire(L":/symbols/Dashed.xml", 0.1 * scale, 0.1 * scale,
                                                           ESymbolWrapMode::AsDefined, false, false);

    InitStyleGraphs();
    const auto graph = ObjModel::Factory().Create<StyleGraph>(StyleGraphs::ModelSymbolizationGraph());
    graph->Input(StyleParameters::LineStroke())->AsObject(stroke);
    graph->Input(StyleParameters::LineStyle())->AsObject(dashes);
    return graph;
}

bool Run(int count) {
    if (!GFXToolkit::Initialize()) return false;
    const ScopeGuard shutDown([] { GFXToolkit::Shutdown(); });
    const auto device = BoxGrid::MakeDevice();
    if (!device) return false;

    // The picture shows the whole grid, so lines grow with it to keep their size on the screen: more of them are
    // drawn alike instead of being pruned as too small. 10,000 lines have the plain size.
    const float scale = std::ceil(std::sqrt(float(count))) / 100;
    std::vector<vec3f> zigzag;
    for (int i = 0; i <= 10; ++i)
        zigzag.emplace_back(0.1f * scale * float(i), 0.2f * scale * float(i % 2), 0);
    const auto line = LineStripOf<float>(zigzag);
    const auto material = BoxGrid::MakeMaterials(*device).front();
    const auto style = DashedStyle(scale);

    const BoxGrid grid(count);
    const auto world = Make<BSPWorld>();
    for (int i = 0; i < count; ++i) {
        const auto node = Make<GeometryNode>();
        node->RenderGeometry(line.Get());
        node->EffectInst(material.Get());
        node->WorldMatrix(Make<SharedMatrix>(grid.WorldMatrixOf(i)).Get());
        node->AttachedStyleGraph(style.Get());
        world->Add(node.Get());
    }

    ADrawContext context(device.Get());
    grid.MakeCamera()->Activate(context);
    APipeline pipeline(StdDrawAgents());
    const auto frame = [&] {
        pipeline.Run(context, TraversalState::NewTraversalState(), world.Get());
        device->Finish();
    };

    Report("styled_first", TimeOnce(frame));
    const std::uint64_t before = AllocationCount();
    frame();
    const std::uint64_t allocations = AllocationCount() - before;
    Report("styled_cached", Measure({frame}).front());
    return Check(allocations < std::uint64_t(count), "a cached frame made its lines again");
}

const Workload kWorkload("styled", 10000, Run);

} // namespace
} // namespace Bench
