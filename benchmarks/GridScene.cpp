/*
 * Fills a world with one geometry node per grid box, and moves, draws, traverses or picks those
 * boxes. The view, the walker and the picker set up their camera and arguments once, in their
 * constructors, and reuse them on every later call. Drawing and traversal both use a
 * level-of-detail strategy with zero thresholds. Moves are logged beside the packets sent to the
 * world, so the expected matrices can be rebuilt without asking it.
 */
#include <benchmarks/GridScene.h>

#include <qel/agents/StandardAgents.h>
#include <qel/agents/lod/LODAgent.h>
#include <qel/agents/lod/LODStrategies.h>
#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/system/Statistics.h>
#include <qel/platform/devices/system/Sys.h>
#include <qel/stages/scene/Draw3dStage.h>

namespace Bench {

using namespace QEL;
using namespace QEL::Graphics;

namespace {

constexpr vec2f kPictureSize(BoxGrid::kWidth, BoxGrid::kHeight);

AutoPtr<ILODStrategy> DrawEverything() {
    const auto strategy = Make<PixelBasedLODStrategy>();
    strategy->InvisibleThreshold(0);
    strategy->ImposterThreshold(0);
    return strategy;
}

} // namespace

GridScene::GridScene(const BoxGrid& grid, AVirtualDevice& device, const AutoPtr<IWorld>& world, NodeFlags flags)
    : mGrid(grid), mEdits(world) {
    const auto mesh = grid.MakeMesh();
    const auto materials = BoxGrid::MakeMaterials(device);

    mNodes.reserve(grid.Count());
    for (int box = 0; box < grid.Count(); ++box) {
        const auto node = Make<GeometryNode>();
        node->RenderGeometry(mesh.Get());
        // Materials are dealt out in turn: if there were 4, box 6 would get materials[2].
        node->EffectInst(materials[box % materials.size()].Get());
        node->WorldMatrix(Make<SharedMatrix>(grid.WorldMatrixOf(box)).Get());
        node->SetFlags(flags);
        world->Add(node.Get());
        // Pushed in box order, so that mNodes[box] is the node of that box.
        mNodes.push_back(node.Get());
    }
}

// The generator has its default seed, so the same calls on a new scene of the same grid make the
// same moves. The grid must have at least one box, or the range of anyBox is reversed.
void GridScene::MoveRandomBoxes(int count) {
    std::uniform_int_distribution anyBox(0, mGrid.Count() - 1);
    std::uniform_real_distribution anyShift(-BoxGrid::kSpacing, BoxGrid::kSpacing);

    for (int moved = 0; moved < count; ++moved) {
        const int box = anyBox(mRandom);
        const vec3f shift{anyShift(mRandom), anyShift(mRandom), 0};
        // The shift starts from the grid's place and not from the last move, so a box moved many
        // times stays within one spacing of it on each axis.
        const vec3f place = mMoves.emplace_back(box, mGrid.PositionOf(box) + shift).second;

        const auto packet = mNodes[box]->NewChangePacket();
        packet->NewMatrix(Make<SharedMatrix>(mat4f::Translation(place)).Get());
        packet->SetFlags(ChangeFlags::Matrix);
        mEdits.ChangeNode(packet);
    }
    mEdits.SyncChanges();
}

std::vector<mat4f> GridScene::WorldMatrices() const {
    std::vector<mat4f> matrices;
    matrices.reserve(mGrid.Count());
    for (int box = 0; box < mGrid.Count(); ++box)
        matrices.push_back(mGrid.WorldMatrixOf(box));
    // Replayed in order, so that the last move of a box wins.
    for (const auto& [box, place] : mMoves)
        matrices[std::size_t(box)] = mat4f::Translation(place);
    return matrices;
}

GridView::GridView(IWorld* world, const BoxGrid& grid, AVirtualDevice& device, std::optional<float> extent)
    : mDevice(device), mStrategy(DrawEverything()) {
    const auto stage = Make<Draw3dStage>(&device);
    stage->Initialize(true);
    stage->SetArgument(StandardNames::World(), AutoPtr(world));
    stage->SetArgument(StandardNames::Camera(), grid.MakeCamera(extent));
    stage->SetArgument(StandardNames::LODStrategy(), mStrategy);
    stage->SetArgument(StandardNames::Target(), AutoPtr(device.Target(0)));
    stage->SetArgument(StandardNames::DepthStencil(), AutoPtr(device.DepthStencilTarget()));
    stage->Arguments()[StandardNames::BackgroundColor()]->AsFloat4({0, 0, 0, 0});
    mRenderer = Make<StageRenderer>(&device, stage);
}

void GridView::Draw() const {
    mDevice.BeginFrame();
    mRenderer->RenderFrame();
    mDevice.EndFrame();
    mDevice.Finish();
}

// The empty optional differs from any number, so at least two frames are drawn. The exchange
// stores the new count and returns the one before: counts of 900, 40, 40 end after the third
// frame. The reset leaves the statistics holding the last frame alone.
void GridView::Settle() const {
    std::optional<std::uint64_t> draws;
    do {
        Sys::Stats().ResetCounts();
        Draw();
    } while (std::exchange(draws, Sys::Stats().DrawCount()) != Sys::Stats().DrawCount());
}

GridWalker::GridWalker(const BoxGrid& grid, AVirtualDevice& device, bool parallel)
    : mContext(Make<ADrawContext>(&device)), mPipeline(StdOpaqueAgents()) {
    grid.MakeCamera()->Activate(*mContext);
    mPipeline.Agents().pop_back();
    mPipeline.MultiThreaded(parallel);
    FindAgent<LODAgent>(mPipeline.Agents())->Parameters()[LODAgent::StrategyID()]->AsObject(DrawEverything());
}

GridWalker::~GridWalker() = default;

void GridWalker::Walk(IWorld* world) {
    mPipeline.Run(*mContext, TraversalState::NewTraversalState(), world);
}

GridPicker::GridPicker(const GridScene& scene, AVirtualDevice& device, float aperture)
    : mScene(scene),
      mRegion(Make<PointRegion>(vec2f(), kPictureSize, aperture)),
      mStage(Make<SelectionStage>(&device)) {
    const auto camera = scene.Grid().MakeCamera();
    mStage->Initialize(true);
    mStage->SetArgument(StandardNames::World(), AutoPtr(scene.World()));
    mStage->SetArgument(StandardNames::Camera(), camera);
    mStage->SetArgument("Selection Region"_id, mRegion);
    mStage->SetArgument("Selection Context"_id, &mSelection);
    mStage->SetArgument("Intersection List"_id, &mHits);

    // The matrix is read only once the camera is active on the stage's own context, and is kept,
    // as the camera does not change between picks.
    camera->Activate(*mStage->Context());
    mWorldToClip = mStage->Context()->ViewProjMatrix()->Values();
}

// Clip coordinates run from -1 to 1 with y up, pixels from the top left with y down: (-1, 1)
// becomes (0, 0), and (0, 0) the middle of the picture.
vec2f GridPicker::PixelOf(const vec3f& point) const {
    const vec3f seen = ProjectPoint(point, mWorldToClip);
    return vec2f(1 + seen.x, 1 - seen.y) * kPictureSize / 2.0f;
}

const ARenderNode* GridPicker::Pick(int box) {
    // This is the box's place in the grid, whatever moves the scene has made.
    mRegion->Position(PixelOf(mScene.Grid().PositionOf(box)));

    mHits.Clear();
    if (!mStage->RunInternal() || mHits.Count() != 1) return nullptr;
    return mHits[0]->HitNode();
}

} // namespace Bench
