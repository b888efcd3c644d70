// Saves the grid to a package and to an archive, and loads it again; and, for a yardstick on the same machine in the
// same run, draws the grid by bare OpenGL calls, a draw for each box.

#include <benchmarks/BareGL.h>
#include <benchmarks/Bench.h>
#include <benchmarks/BoxGrid.h>

#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/system/FileHandler.h>
#include <qel/platform/devices/system/Sys.h>
#include <qel/platform/objects/support/ScopeGuard.h>
#include <qel/serialization/scene/PersistentObjectManager.h>
#include <qel/startup/GFXToolkit.h>
#include <qel/toolkit/nodes/GeometryNode.h>

#include <filesystem>

namespace Bench {
namespace {

using namespace QEL;
using namespace QEL::Graphics;

void AddBoxes(const BoxGrid& grid, AVirtualDevice& device, IWorld& world) {
    const auto mesh = grid.MakeMesh();
    const auto materials = BoxGrid::MakeMaterials(device);
    for (int box = 0; box < grid.Count(); ++box) {
        const auto node = Make<GeometryNode>();
        node->RenderGeometry(mesh.Get());
        node->EffectInst(materials[box % materials.size()].Get());
        node->WorldMatrix(Make<SharedMatrix>(grid.WorldMatrixOf(box)).Get());
        world.Add(node.Get());
    }
}

bool MeasureRoad(PersistentObjectManager& saver, AVirtualDevice& device, bool archive) {
    const KString path = Sys::FileHandler().TemporaryPath();
    const std::string prefix = archive ? "archive_" : "";
    PersistentObjectManager loader(&device);

    bool succeeded = false;
    Report(prefix + "save", TimeOnce([&] { succeeded = saver.SaveWorld(path.c_str(), archive, L"Grid"); }));
    if (!Check(succeeded, "the save failed")) return false;

    Report(prefix + "load", TimeOnce([&] { succeeded = loader.LoadWorld(path.c_str(), archive, L"Grid"); }));
    Report(prefix + "package_bytes", double(std::filesystem::file_size(FileHandler::NativePath(path))));
    return Check(succeeded && loader.World()->Count() == saver.World()->Count() &&
                     loader.World()->WorldBox(0) == saver.World()->WorldBox(0),
                 "the loaded world differs from the saved one");
}

bool Run(int count) {
    if (!GFXToolkit::Initialize()) return false;
    const ScopeGuard shutDown([] { GFXToolkit::Shutdown(); });

    const auto device = BoxGrid::MakeDevice();
    if (!Check(device != nullptr, "there is no device")) return false;

    const BoxGrid grid(count);
    {
        ADrawContext context(device.Get());
        grid.MakeCamera()->Activate(context);
        const BareGL bare(grid, *context.ViewProjMatrix());
        MeasureAndReport({{"floor_per_part", [&] { bare.DrawPerPart(); }}});
    }

    PersistentObjectManager saver(device.Get());
    AddBoxes(grid, *device, *saver.World());
    return MeasureRoad(saver, *device, false) && MeasureRoad(saver, *device, true);
}

const Workload kWorkload("store", 100'000, Run);

} // namespace
} // namespace Bench
