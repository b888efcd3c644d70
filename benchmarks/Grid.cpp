// The scene core on the box grid: building, walking, drawing from three kinds of world, picking and editing, against
// bare OpenGL calls. docs/performance.md explains the figures.

#include <benchmarks/BareGL.h>
#include <benchmarks/Bench.h>
#include <benchmarks/GridScene.h>

#include <qel/consolidation/instancing/LODInstancingWorld.h>
#include <qel/consolidation/lod/LODConsolidatedWorld.h>
#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/system/Statistics.h>
#include <qel/platform/devices/system/Sys.h>
#include <qel/platform/objects/support/ScopeGuard.h>
#include <qel/startup/GFXToolkit.h>
#include <qel/toolkit/occurrences/OccurrenceFilterWorld.h>
#include <qel/toolkit/worlds/BSPWorld.h>

#include <random>
#include <string>

namespace Bench {
namespace {

using namespace QEL;
using namespace QEL::Graphics;

constexpr float kZoomedExtent = 64;
constexpr int kBoxesPerEdit = 100;
constexpr int kPicksPerRound = 200;
constexpr int kBuildRounds = 3;
/// For tasks of a few milliseconds.
constexpr int kManyRounds = 49;
/// The full frames take a tenth of a second or more; at a few milliseconds the zoomed frames' times go between two
/// levels from one frame to the next, so that their medians need many rounds to settle.
constexpr int kFullFrameRounds = 15;
constexpr int kZoomedFrameRounds = 149;

AutoPtr<IWorld> NewInstancingWorld() {
    return Make<Occurrences::OccurrenceFilterWorld>(
        Occurrences::ListOfOccurrenceWorld{Make<Instancing::LODInstancingWorld>()});
}

/// Must come before anything large is freed, which the scene could grow into unseen.
void MeasureMemory(const BoxGrid& grid, AVirtualDevice& device) {
    // What the first frame of any scene costs is no box's share.
    const BoxGrid oneBox(1);
    GridView(GridScene(oneBox, device, Make<BSPWorld>()), device).Draw();

    const double before = ResidentBytes();
    const GridScene scene(grid, device, Make<BSPWorld>());
    GridView(scene, device).Draw();
    Report("bytes_per_part", std::round((ResidentBytes() - before) / grid.Count()));
}

void MeasureBuilding(const BoxGrid& grid, AVirtualDevice& device) {
    GridWalker walker(grid, device, false);
    std::vector<Timing> timings;
    for (int round = 0; round < kBuildRounds; ++round) {
        std::optional<GridScene> scene;
        timings.push_back(TimeOnce([&] { walker.Walk(scene.emplace(grid, device, Make<BSPWorld>())); }));
    }
    Report("build", Median(timings));
}

void MeasureWalks(const GridScene& scene, AVirtualDevice& device) {
    GridWalker serial(scene.Grid(), device, false);
    GridWalker parallel(scene.Grid(), device, true);
    Report("walk_serial", Measure({[&] { serial.Walk(scene); }}).front());
    Report("walk_parallel", Measure({[&] { parallel.Walk(scene); }}).front());
}

/// The aims of rounds of picks, each at a box, and what each pick hit.
struct Aims {
    std::vector<int> boxes;
    std::vector<const ARenderNode*> hits;
};

/// Times rounds of picks and reports them as `name`, and what a round asks of the heap as `name` + "_allocations".
/// Every round aims at other boxes, drawn at random all over the grid from `seed`, as a host's picks do: boxes picked
/// once before would find their ways through the tree still in the caches.
Aims MeasurePicksOf(GridPicker& picker, int count, const std::string& name, unsigned seed) {
    std::minstd_rand random(seed);
    std::uniform_int_distribution anyBox(0, count - 1);
    Aims aims;
    // Enough for the rounds, the run that warms up and the one that counts allocations; more would start again.
    aims.boxes.resize((kManyRounds + 2) * kPicksPerRound);
    for (int& aim : aims.boxes)
        aim = anyBox(random);
    // What each pick hit is checked once the picks are timed: a host's pick checks nothing, and the check would read
    // the scene's table of nodes, where no pick reads.
    aims.hits.resize(aims.boxes.size());
    std::size_t nextAim = 0;
    const auto pickAllOver = [&] {
        for (int pick = 0; pick < kPicksPerRound; ++pick, nextAim = (nextAim + 1) % aims.boxes.size())
            aims.hits[nextAim] = picker.Pick(aims.boxes[nextAim]);
    };
    const Timing round = Measure({pickAllOver}, kManyRounds).front();
    Report(name, {round.wallMs / kPicksPerRound, round.cpuMs / kPicksPerRound, round.callerMs / kPicksPerRound});

    const std::uint64_t allocations = AllocationCount();
    pickAllOver();
    Report(name + "_allocations", double(AllocationCount() - allocations) / kPicksPerRound);
    return aims;
}

/// Picks as a host's clicks make them, with the region's default square. In the whole grid's view that square reaches
/// several boxes at these counts, all as near as the one aimed at: the pick tests each of them, and must answer the
/// one under the square's centre.
bool MeasureHostPicks(const GridScene& scene, AVirtualDevice& device) {
    GridPicker picker(scene, device, PointRegion::kDefaultAperture);
    const Aims aims = MeasurePicksOf(picker, scene.Grid().Count(), "pick_default_aperture", 2);

    int onAim = 0;
    for (std::size_t aim = 0; aim < aims.boxes.size(); ++aim)
        onAim += aims.hits[aim] == scene.NodeOf(aims.boxes[aim]);
    Report("pick_default_aperture_on_aim", double(onAim) / double(aims.boxes.size()));
    return Check(onAim == int(aims.boxes.size()),
                 "A pick of a host's square did not answer the box under its centre, of boxes as near.");
}

bool MeasurePicks(const GridScene& scene, AVirtualDevice& device) {
    GridPicker picker(scene, device);
    // Once the stage has its pipeline and the hits' list its room, a pick asks the heap for nothing.
    const Aims aims = MeasurePicksOf(picker, scene.Grid().Count(), "pick", 1);
    bool allHit = true;
    for (std::size_t aim = 0; aim < aims.boxes.size(); ++aim)
        allHit &= aims.hits[aim] == scene.NodeOf(aims.boxes[aim]);
    return Check(allHit, "A pick did not find the box that it aimed at.") && MeasureHostPicks(scene, device);
}

struct Frame {
    PixelImage picture;
    std::uint64_t triangles;
};

Frame SettledFrame(const std::string& name, const GridView& view, AVirtualDevice& device) {
    view.Settle();
    const std::uint64_t triangles = Sys::Stats().PrimitiveCount();
    Report("triangles_" + name, double(triangles));
    Report("draws_" + name, double(Sys::Stats().DrawCount()));
    return {*device.Target(0)->MappableSurface(), triangles};
}

/// Whether the view, after the scene's edits, draws the boxes where the scene has put them: the triangles of bare
/// OpenGL drawing just the boxes seen there with the material's shaders, and every pixel that it covers. Not the
/// colours: a moved box may lie on a neighbour at the same depth, and which of them shows follows the order of draws.
bool DrawsTheEdits(const GridScene& scene, const GridView& view, AVirtualDevice& device, BareGL& bare,
                   const DrawnMaterial& material, std::optional<float> extent) {
    view.Settle();
    const std::uint64_t triangles = Sys::Stats().PrimitiveCount();
    const PixelImage picture = *device.Target(0)->MappableSurface();

    ADrawContext context(&device);
    scene.Grid().MakeCamera(extent)->Activate(context);
    const std::vector<mat4f> worlds = scene.WorldMatrices();
    if (!bare.UseMaterial(material, *context.ViewProjMatrix(), true, worlds)) return false;
    const std::uint64_t floorTriangles = BareGL::TrianglesOf([&] { bare.DrawMaterialPerPart(); });
    return floorTriangles == triangles && BoxGrid::CoverTheSame(picture, bare.Picture());
}

bool MeasureFullFrames(const GridScene& plain, AVirtualDevice& device, BareGL& bare) {
    const BoxGrid& grid = plain.Grid();
    GridScene consolidated(grid, device, Make<LODConsolidatedWorld>());
    const GridScene instanced(grid, device, NewInstancingWorld(), NodeFlags::InstancingCandidate);
    const GridView plainView(plain, device);
    const GridView consolidatedView(consolidated, device);
    const GridView instancedView(instanced, device);

    const Frame plainFrame = SettledFrame("all", plainView, device);
    const std::optional<DrawnMaterial> material = DrawnMaterial::LastOf(device);
    const Frame frames[] = {plainFrame, SettledFrame("consolidated", consolidatedView, device),
                            SettledFrame("instanced", instancedView, device)};
    const auto hasEveryBox = [&](const Frame& frame) { return frame.triangles == grid.TriangleCount(); };
    const auto looksLikeFirst = [&](const Frame& frame) {
        return BoxGrid::LookAlike(frames[0].picture, frame.picture);
    };

    bare.DrawPerPart();
    bool floorsAreRight = BoxGrid::CoverAlike(frames[0].picture, bare.Picture());
    bare.DrawMerged();
    floorsAreRight &= BoxGrid::CoverAlike(frames[0].picture, bare.Picture());

    ADrawContext context(&device);
    grid.MakeCamera()->Activate(context);
    if (!Check(material && bare.UseMaterial(*material, *context.ViewProjMatrix(), false),
               "Bare OpenGL cannot draw with the basic material's shaders."))
        return false;
    // With the material's shaders the floors must also give the library's colours.
    bool materialFloorsAreRight = true;
    const std::function<void()> materialFloors[] = {[&] { bare.DrawMaterialPerPart(); },
                                                    [&] { bare.DrawMaterialMerged(); }};
    for (const auto& draw : materialFloors)
        materialFloorsAreRight &=
            BareGL::TrianglesOf(draw) == grid.TriangleCount() && BoxGrid::LookAlike(frames[0].picture, bare.Picture());
    // And each world must cover exactly the pixels of the material's floor, which the tolerances above would not
    // hold to: a lost run of draws, a hundredth of the boxes, would lose only so many pixels.
    bare.DrawMaterialPerPart();
    const PixelImage materialFloor = bare.Picture();
    const auto coversAsTheFloor = [&](const Frame& frame) {
        return BoxGrid::CoverTheSame(frame.picture, materialFloor);
    };

    // The rounds go through the tasks in turn. Each floor that a mark divides by comes right after one of the
    // library's frames, so that the floors of a ratio start alike: a bare frame that follows another bare frame took
    // 5-15% longer than one that follows the library's, whichever floors they were.
    const NamedRounds rounds = MeasureAndReport(
        {
            {"floor_per_part", [&] { bare.DrawPerPart(); }},
            {"frame_all", [&] { plainView.Draw(); }},
            {"floor_material", [&] { bare.DrawMaterialPerPart(); }},
            {"frame_instanced", [&] { instancedView.Draw(); }},
            {"floor_material_merged", [&] { bare.DrawMaterialMerged(); }},
            {"floor_merged", [&] { bare.DrawMerged(); }},
            {"frame_consolidated", [&] { consolidatedView.Draw(); }},
        },
        kFullFrameRounds);
    ReportRatio(rounds, "floor_material", "floor_per_part");
    ReportRatio(rounds, "frame_all", "floor_material");
    ReportRatio(rounds, "frame_consolidated", "floor_material_merged");
    const auto editAndDraw = [&] {
        consolidated.MoveRandomBoxes(1);
        consolidatedView.Draw();
    };
    MeasureAndReport({{"edit_consolidated", editAndDraw}});
    const bool editsAreDrawn = DrawsTheEdits(consolidated, consolidatedView, device, bare, *material, {});

    return Check(editsAreDrawn, "The consolidated world does not draw the boxes where the edits put them.") &&
           Check(std::ranges::all_of(frames, hasEveryBox), "A world does not draw each box once.") &&
           Check(std::ranges::all_of(frames, looksLikeFirst), "The worlds give different pictures.") &&
           Check(std::ranges::all_of(frames, coversAsTheFloor),
                 "A world does not cover the pixels that bare OpenGL covers with the material's shaders.") &&
           Check(floorsAreRight, "Bare OpenGL gives another picture.") &&
           Check(materialFloorsAreRight, "Bare OpenGL with the material's shaders gives other triangles or colours.");
}

bool MeasureZoomedFrames(GridScene& scene, AVirtualDevice& device, BareGL& bare) {
    const GridView view(scene, device, kZoomedExtent);
    view.Settle();
    const std::uint64_t triangles = Sys::Stats().PrimitiveCount();
    const std::optional<DrawnMaterial> material = DrawnMaterial::LastOf(device);
    const PixelImage picture = *device.Target(0)->MappableSurface();
    Report("triangles_zoomed", double(triangles));

    ADrawContext context(&device);
    scene.Grid().MakeCamera(kZoomedExtent)->Activate(context);
    if (!Check(material && bare.UseMaterial(*material, *context.ViewProjMatrix(), true),
               "Bare OpenGL cannot draw with the basic material's shaders."))
        return false;
    const std::uint64_t floorTriangles = BareGL::TrianglesOf([&] { bare.DrawMaterialPerPart(); });
    Report("triangles_floor_zoomed", double(floorTriangles));
    const bool floorIsRight = floorTriangles == triangles && BoxGrid::LookAlike(picture, bare.Picture()) &&
                              BoxGrid::CoverTheSame(picture, bare.Picture());

    // The moves are also timed apart, within the same rounds: the edit's share above the zoomed frame.
    std::vector<Timing> moves;
    const auto editAndDraw = [&] {
        moves.push_back(TimeOnce([&] { scene.MoveRandomBoxes(kBoxesPerEdit); }));
        view.Draw();
    };
    // A frame of the library's that follows the bare floor took 4-11% longer than one that follows another of the
    // library's, while one that follows the edit's took no longer. So the round draws one between the floor and the
    // zoomed frame, and the two frames of the edit's ratio both follow one of the library's frames.
    const NamedRounds rounds = MeasureAndReport({{"floor_zoomed", [&] { bare.DrawMaterialPerPart(); }},
                                                 {"frame_zoomed_after_floor", [&] { view.Draw(); }},
                                                 {"frame_zoomed", [&] { view.Draw(); }},
                                                 {"edit_100_frame", editAndDraw}},
                                                kZoomedFrameRounds);
    Report("edit_100_moves", Median(moves));
    ReportRatio(rounds, "frame_zoomed", "floor_zoomed");
    ReportRatio(rounds, "edit_100_frame", "frame_zoomed");
    return Check(floorIsRight, "Bare OpenGL draws other boxes of the zoomed view, or in other colours.") &&
           Check(DrawsTheEdits(scene, view, device, bare, *material, kZoomedExtent),
                 "The zoomed view does not draw the boxes where the edits put them.");
}

bool Run(int count) {
    if (!GFXToolkit::Initialize()) return false;
    const ScopeGuard shutDown([] { GFXToolkit::Shutdown(); });
    const auto device = BoxGrid::MakeDevice();
    if (!device) return false;

    const BoxGrid grid(count);
    MeasureMemory(grid, *device);
    MeasureBuilding(grid, *device);

    GridScene scene(grid, *device, Make<BSPWorld>());
    MeasureWalks(scene, *device);
    if (!MeasurePicks(scene, *device)) return false;

    ADrawContext context(device.Get());
    grid.MakeCamera()->Activate(context);
    BareGL bare(grid, *context.ViewProjMatrix());
    // The zoomed frames come last, because they move boxes.
    return MeasureFullFrames(scene, *device, bare) && MeasureZoomedFrames(scene, *device, bare);
}

const Workload kWorkload("grid", 100'000, Run);

} // namespace
} // namespace Bench
