// Saves the grid to a package and to an archive, and loads it again; and, for a yardstick on the same machine in the
// same run, draws the grid by bare OpenGL calls, a draw for each box.

#include <benchmarks/BareGL.h>
#include <benchmarks/Bench.h>
#include <benchmarks/BoxGrid.h>
#include <benchmarks/GridScene.h>

#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/system/FileHandler.h>
#include <qel/platform/devices/system/Statistics.h>
#include <qel/platform/devices/system/Sys.h>
#include <qel/platform/objects/support/ScopeGuard.h>
#include <qel/serialization/scene/PersistentObjectManager.h>
#include <qel/startup/GFXToolkit.h>
#include <qel/toolkit/nodes/GeometryNode.h>

#include <algorithm>
#include <array>
#include <deque>
#include <filesystem>
#include <optional>
#include <vector>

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

/// What a box is, as far as the store must keep it: its matrix, its box, and its geometry's size.
using BoxRecord = std::array<double, 16 + 6 + 2>;

void Gather(const IteratorPtr& iterator, std::vector<BoxRecord>& records) {
    if (!iterator) return;
    iterator->MoveFirst({});
    while (ISpatialNode* node = iterator->MoveNext()) {
        if (node->IsCell()) {
            Gather(node->GetIterator(), records);
            continue;
        }
        auto* box = InterfaceCast<GeometryNode>(node->RenderNode());
        const IRenderGeom* geometry = box ? box->RenderGeometry() : nullptr;
        BoxRecord& record = records.emplace_back();
        if (!geometry) continue;
        const mat4f& matrix = SharedMatrix::ValuesOf(box->WorldMatrix());
        const SBox3 bounds = box->WorldBox();
        std::copy_n(&matrix.m[0][0], 16, record.begin());
        std::ranges::copy(std::initializer_list{bounds.mMin.x, bounds.mMin.y, bounds.mMin.z, bounds.mMax.x,
                                                bounds.mMax.y, bounds.mMax.z, double(geometry->VertexCount()),
                                                double(geometry->PrimitiveCount())},
                          record.begin() + 16);
    }
}

/// Every box of the world, in one order whatever the world's.
std::vector<BoxRecord> RecordsOf(IWorld& world) {
    std::vector<BoxRecord> records;
    Gather(world.GetIterator(ESceneFilter::Raw), records);
    std::ranges::sort(records);
    return records;
}

struct Picture {
    PixelImage pixels;
    std::uint64_t triangles = 0;
    bool operator==(const Picture& other) const {
        return triangles == other.triangles && pixels.bytes == other.pixels.bytes;
    }
};

/// The whole grid and a close view of some thousand boxes, where each box's material shows.
std::vector<Picture> PicturesOf(IWorld& world, const BoxGrid& grid, AVirtualDevice& device) {
    constexpr float kCloseExtent = 64;
    std::vector<Picture> pictures;
    for (const std::optional<float> extent : {std::optional<float>(), std::optional(kCloseExtent)}) {
        GridView(&world, grid, device, extent).Settle();
        pictures.push_back({*device.Target(0)->MappableSurface(), Sys::Stats().PrimitiveCount()});
    }
    return pictures;
}

bool MeasureRoad(PersistentObjectManager& saver, const BoxGrid& grid, AVirtualDevice& device, bool archive) {
    // A save or a load of the large grid is one long task, whose single timings spread with what else the machine
    // does: the figures are the medians of a few.
    constexpr int kRounds = 3;
    const KString path = Sys::FileHandler().TemporaryPath();
    const std::string prefix = archive ? "archive_" : "";

    std::vector<Timing> saves;
    std::vector<Timing> loads;
    // Each load keeps its world, so that every one of them is made in fresh memory, as a host's first load is.
    std::deque<PersistentObjectManager> loaders;
    for (int round = 0; round < kRounds; ++round) {
        bool succeeded = false;
        saves.push_back(TimeOnce([&] { succeeded = saver.SaveWorld(path.c_str(), archive, L"Grid"); }));
        if (!Check(succeeded, "the save failed")) return false;

        PersistentObjectManager& loader = loaders.emplace_back(&device);
        loads.push_back(TimeOnce([&] { succeeded = loader.LoadWorld(path.c_str(), archive, L"Grid"); }));
        if (!Check(succeeded && loader.World()->Count() == saver.World()->Count(), "the loaded world lost boxes"))
            return false;
    }
    Report(prefix + "save", Median(saves));
    Report(prefix + "load", Median(loads));
    Report(prefix + "package_bytes", double(std::filesystem::file_size(FileHandler::NativePath(path))));

    // Each box as it was, and drawn as it was: the pictures show the materials too.
    IWorld& loaded = *loaders.back().World();
    return Check(RecordsOf(loaded) == RecordsOf(*saver.World()),
                 "the loaded world has other boxes than the saved one") &&
           Check(PicturesOf(loaded, grid, device) == PicturesOf(*saver.World(), grid, device),
                 "the loaded world is drawn otherwise than the saved one");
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
    return MeasureRoad(saver, grid, *device, false) && MeasureRoad(saver, grid, *device, true);
}

const Workload kWorkload("store", 100'000, Run);

} // namespace
} // namespace Bench
