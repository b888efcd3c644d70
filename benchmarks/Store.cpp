// Saves the grid to a package and to an archive, and loads it again; and, for a yardstick on the same machine in the
// same run, draws the grid by bare OpenGL calls, a draw for each box.

#include <benchmarks/BareGL.h>
#include <benchmarks/Bench.h>
#include <benchmarks/BoxGrid.h>
#include <benchmarks/GridScene.h>

#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/effects/stock/BasicMaterialEffectInstance.h>
#include <qel/platform/devices/meshes/SimpleMesh.h>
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
#include <set>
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

/// What a box is, as far as the store must keep it: its matrix, its box, its geometry's size and its material's
/// diffuse colour.
using BoxRecord = std::array<double, 16 + 6 + 2 + 3>;

/// A world as the store must keep it: every box, in one order whatever the world's, and the distinct geometries and
/// materials that the boxes share, the geometries by their vertices and indices.
struct WorldRecord {
    std::vector<BoxRecord> boxes;
    std::size_t geometryCount = 0;
    std::size_t materialCount = 0;
    std::vector<std::vector<std::byte>> meshes;
    bool operator==(const WorldRecord&) const = default;
};

std::vector<std::byte> BytesOf(const IRenderGeom& geometry) {
    std::vector<std::byte> bytes;
    const auto* const mesh = InterfaceCast<SimpleMesh>(&geometry);
    if (!mesh) return bytes;
    for (const ABuffer* buffer :
         {static_cast<const ABuffer*>(mesh->VertexBuffer()), static_cast<const ABuffer*>(mesh->IndexBuffer())}) {
        if (!buffer) continue;
        const std::span<const std::byte> data = buffer->Snapshot()->Bytes();
        bytes.insert(bytes.end(), data.begin(), data.end());
    }
    return bytes;
}

void Gather(const IteratorPtr& iterator, std::vector<BoxRecord>& records, std::set<const IRenderGeom*>& geometries,
            std::set<const EffectInstance*>& materials) {
    if (!iterator) return;
    iterator->MoveFirst({});
    while (ISpatialNode* node = iterator->MoveNext()) {
        if (node->IsCell()) {
            Gather(node->GetIterator(), records, geometries, materials);
            continue;
        }
        auto* box = InterfaceCast<GeometryNode>(node->RenderNode());
        const IRenderGeom* geometry = box ? box->RenderGeometry() : nullptr;
        BoxRecord& record = records.emplace_back();
        if (!geometry) continue;
        geometries.insert(geometry);
        materials.insert(box->EffectInst());
        const mat4f& matrix = SharedMatrix::ValuesOf(box->WorldMatrix());
        const SBox3 bounds = box->WorldBox();
        const auto* const material = InterfaceCast<BasicMaterialEffectInstance>(box->EffectInst());
        const vec3f diffuse = material ? material->DiffuseColor() : vec3f(-1, -1, -1);
        std::copy_n(&matrix.m[0][0], 16, record.begin());
        std::ranges::copy(std::initializer_list{bounds.mMin.x, bounds.mMin.y, bounds.mMin.z, bounds.mMax.x,
                                                bounds.mMax.y, bounds.mMax.z, double(geometry->VertexCount()),
                                                double(geometry->PrimitiveCount()), double(diffuse.x),
                                                double(diffuse.y), double(diffuse.z)},
                          record.begin() + 16);
    }
}

WorldRecord RecordOf(IWorld& world) {
    WorldRecord record;
    std::set<const IRenderGeom*> geometries;
    std::set<const EffectInstance*> materials;
    Gather(world.GetIterator(ESceneFilter::Raw), record.boxes, geometries, materials);
    std::ranges::sort(record.boxes);
    record.geometryCount = geometries.size();
    record.materialCount = materials.size();
    for (const IRenderGeom* geometry : geometries)
        record.meshes.push_back(BytesOf(*geometry));
    std::ranges::sort(record.meshes);
    return record;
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

/// The medians of a road's rounds, which the growth from a smaller grid divides.
struct RoadTimes {
    Timing save;
    Timing load;
};

/// A saver with the grid's boxes, and the worlds that it loaded on its last road, each in memory of its own.
struct Store {
    explicit Store(AVirtualDevice& device) : saver(&device) {}
    PersistentObjectManager saver;
    std::deque<PersistentObjectManager> loaders;
};

std::optional<RoadTimes> MeasureRoad(Store& store, const BoxGrid& grid, AVirtualDevice& device, bool archive,
                                     const std::string& prefix) {
    // A save or a load of the large grid is one long task, whose single timings spread with what else the machine
    // does: the figures are the medians of a few.
    constexpr int kRounds = 3;
    const KString path = Sys::FileHandler().TemporaryPath();
    const std::string name = prefix + (archive ? "archive_" : "");

    // The worlds of the road before are given back first, as a host gives back a scene that it no longer needs.
    store.loaders.clear();
    PersistentObjectManager& saver = store.saver;
    std::vector<Timing> saves;
    std::vector<Timing> loads;
    // Each load keeps its world to the road's end, so that none of them takes memory that another load of the road gave
    // back; they are checked once all are made, so that no check's memory is given back for a load to take. The
    // archive's loads may take what the package's worlds and checks gave back, at every count alike.
    for (int round = 0; round < kRounds; ++round) {
        bool succeeded = false;
        saves.push_back(TimeOnce([&] { succeeded = saver.SaveWorld(path.c_str(), archive, L"Grid"); }));
        if (!Check(succeeded, "the save failed")) return {};

        PersistentObjectManager& loader = store.loaders.emplace_back(&device);
        loads.push_back(TimeOnce([&] { succeeded = loader.LoadWorld(path.c_str(), archive, L"Grid"); }));
        if (!Check(succeeded && loader.World()->Count() == saver.World()->Count(), "the loaded world lost boxes"))
            return {};
    }
    const RoadTimes times{Median(saves), Median(loads)};
    Report(name + "save", times.save);
    Report(name + "load", times.load);
    Report(name + "package_bytes", double(std::filesystem::file_size(FileHandler::NativePath(path))));

    // Every load has each box as it was, and draws it as it was: the pictures show the materials too.
    const WorldRecord savedBoxes = RecordOf(*saver.World());
    const std::vector<Picture> savedPictures = PicturesOf(*saver.World(), grid, device);
    for (PersistentObjectManager& loader : store.loaders) {
        IWorld& loaded = *loader.World();
        if (!Check(RecordOf(loaded) == savedBoxes, "the loaded world has other boxes than the saved one") ||
            !Check(PicturesOf(loaded, grid, device) == savedPictures,
                   "the loaded world is drawn otherwise than the saved one"))
            return {};
    }
    return times;
}

struct StoreTimes {
    RoadTimes package;
    RoadTimes archive;
};

/// A run of the workload at the grid's count, within the process: the floor, then both roads, the figures reported
/// under `prefix`. What it made stays in `store`.
std::optional<StoreTimes> MeasureCount(Store& store, const BoxGrid& grid, AVirtualDevice& device,
                                       const std::string& prefix) {
    {
        ADrawContext context(&device);
        grid.MakeCamera()->Activate(context);
        const BareGL bare(grid, *context.ViewProjMatrix());
        const std::string floor = prefix + "floor_per_part";
        MeasureAndReport({{floor, [&] { bare.DrawPerPart(); }}});
    }
    AddBoxes(grid, device, *store.saver.World());
    const std::optional<RoadTimes> package = MeasureRoad(store, grid, device, false, prefix);
    const std::optional<RoadTimes> archive = package ? MeasureRoad(store, grid, device, true, prefix) : std::nullopt;
    if (!archive) return {};
    return StoreTimes{*package, *archive};
}

bool Run(int count) {
    if (!GFXToolkit::Initialize()) return false;
    const ScopeGuard shutDown([] { GFXToolkit::Shutdown(); });

    const auto device = BoxGrid::MakeDevice();
    if (!Check(device != nullptr, "there is no device")) return false;

    // The growth from a grid a tenth as large: how the times scale with the count. Each count is measured as a run of
    // its own would measure it, its floor first, whose memory its first load may take again. The smaller comes first,
    // and its saver and its archive's worlds stay until the end, so that the larger takes little memory that the
    // smaller gave back (only its floor's, its package's worlds' and its checks').
    Store tenthStore(*device);
    std::optional<StoreTimes> tenthTimes;
    if (count >= 10) {
        const BoxGrid tenth(count / 10);
        Report("tenth_count", double(tenth.Count()));
        tenthTimes = MeasureCount(tenthStore, tenth, *device, "tenth_");
        if (!tenthTimes) return false;
    }

    Store store(*device);
    const std::optional<StoreTimes> times = MeasureCount(store, BoxGrid(count), *device, "");
    if (!times) return false;
    if (!tenthTimes) return true;
    const auto growth = [](std::string_view name, const Timing& large, const Timing& small) {
        Report("growth_" + std::string(name), large.wallMs / small.wallMs);
    };
    growth("save", times->package.save, tenthTimes->package.save);
    growth("load", times->package.load, tenthTimes->package.load);
    growth("archive_save", times->archive.save, tenthTimes->archive.save);
    growth("archive_load", times->archive.load, tenthTimes->archive.load);
    return true;
}

const Workload kWorkload("store", 100'000, Run);

} // namespace
} // namespace Bench
