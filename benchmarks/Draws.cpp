// Small draws, each with its own matrix, through render items and the stock effects, against bare OpenGL calls.

#include <benchmarks/BareGL.h>
#include <benchmarks/Bench.h>

#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/effects/EffectCache.h>
#include <qel/platform/devices/meshes/RenderItem.h>

namespace Bench {
namespace {

using namespace QEL;
using namespace QEL::Devices;

using Items = std::vector<AutoPtr<RenderItem>>;

/// The boxes take the effects in turn.
Items MakeItems(const BoxGrid& grid, const std::vector<AutoPtr<EffectInstance>>& effects) {
    const auto mesh = grid.MakeMesh();
    Items items;
    for (int box = 0; box < grid.Count(); ++box) {
        const auto matrix = Make<SharedMatrix>(grid.WorldMatrixOf(box));
        // All items get the one mesh, and only matrix and effect differ. With the eight materials
        // box 9 takes effect 1, and with a single effect every box takes effect 0. The list must
        // not be empty, since the remainder divides by its size.
        items.push_back(Make<RenderItem>(mesh.Get(), effects[box % effects.size()].Get(), matrix.Get()));
    }
    return items;
}

// Draws with the camera already active on the context, so Run activates it once before the first
// frame. Finish belongs to the frame, so its cost counts in the measured time.
void DrawFrame(ADrawContext& context, const Items& items) {
    AVirtualDevice& device = *context.VirtualDevice();
    device.BeginFrame();
    device.Clear(EClearFlags::All, {});
    for (const AutoPtr<RenderItem>& item : items) {
        context.WorldMatrix(item->WorldMatrix());
        item->Draw(context, true);
    }
    device.EndFrame();
    device.Finish();
}

void ReportAgainst(const std::string& name, const Timing& timing, const Timing& floor) {
    Report(name, timing);
    Report(name + "_recording_ms", timing.callerMs);
    // A frame of 6 ms against a floor of 4 ms gives 1.5.
    Report(name + "_ratio", timing.wallMs / floor.wallMs);
}

bool Run(int count) {
    const auto device = BoxGrid::MakeDevice();
    if (!device) return false;

    const BoxGrid grid(count);
    const auto context = Make<ADrawContext>(device.Get());
    grid.MakeCamera()->Activate(*context);
    // Takes the matrix of the camera just activated, so that both ways of drawing show the same
    // view and their pictures can be compared.
    const BareGL bare(grid, *context->ViewProjMatrix());
    const Items solid = MakeItems(grid, {NewEffectInstance(device.Get(), StockEffectNames::Solid())});
    const Items lit = MakeItems(grid, BoxGrid::MakeMaterials(*device));

    const std::vector<Timing> timings = Measure({
        [&] { bare.DrawPerPart(); },
        [&] { DrawFrame(*context, solid); },
        [&] { DrawFrame(*context, lit); },
    });
    Report("floor_per_part", timings[0]);
    ReportAgainst("solid", timings[1], timings[0]);
    ReportAgainst("lit", timings[2], timings[0]);

    // Counted after the timed rounds, so that what only the first frames allocate stays out of the
    // figure.
    const std::uint64_t allocations = AllocationCount();
    DrawFrame(*context, lit);
    Report("allocations_per_frame", double(AllocationCount() - allocations));

    // The target still holds the lit frame drawn for the count. A null surface fails the check
    // before it is dereferenced.
    const auto picture = device->Target(0)->MappableSurface();
    return Check(picture && BoxGrid::CoverAlike(*picture, bare.Picture()), "The pictures differ.");
}

const Workload kDraws("draws", 100'000, Run);

} // namespace
} // namespace Bench
