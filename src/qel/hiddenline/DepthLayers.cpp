#include <qel/hiddenline/DepthLayers.h>

#include <qel/hiddenline/raster/Lanes.h>
#include <qel/platform/devices/meshes/SimpleMesh.h>
#include <qel/platform/objects/support/ScopeGuard.h>
#include <qel/platform/objects/threads/Parallel.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>

namespace QEL::Graphics {

namespace {

vec3f Divided(const HLR::HPoint& point) {
    return vec3f(point.w != 0 ? HLR::Euclidean(point) : point.XYZ());
}

/// As `std::nextafter(depth, std::numeric_limits<float>::max())` in each lane.
Lanes::Floats NextFarther(const Lanes::Floats& depth) {
    using Lanes::Select;
    using Lanes::Splat;
    constexpr float kLargest = std::numeric_limits<float>::max();
    const auto bits = std::bit_cast<Lanes::Words>(depth);
    Lanes::Words farther = Select((depth > 0.0f) & (depth < kLargest), bits + 1, bits);
    farther = Select(depth < 0.0f, bits - 1, farther);
    farther =
        Select(depth == 0.0f, Splat(std::bit_cast<std::int32_t>(std::numeric_limits<float>::denorm_min())), farther);
    farther = Select(depth > kLargest, Splat(std::bit_cast<std::int32_t>(kLargest)), farther);
    return std::bit_cast<Lanes::Floats>(farther);
}

vec2f InUnitSpace(const vec3f& device) {
    return (device.XY() + vec2f(1, 1)) * 0.5f;
}

} // namespace

DepthLayers::TileLayer& DepthLayers::EmptyLayer() {
    static_assert(kNoObject == 0, "an empty layer is all zeros");
    static TileLayer empty{};
    return empty;
}

DepthLayers::DepthLayers(const vec2i& size)
    : mSize(size),
      mTileColumns((size.x + kTileMask) >> kTileShift),
      mScanner(size.x, size.y),
      mStore(std::size_t(mTileColumns) * ((size.y + kTileMask) >> kTileShift) * kLayerCount * sizeof(TileLayer)),
      mEmptyLayer(&EmptyLayer()),
      mTiles(std::size_t(mTileColumns) * ((size.y + kTileMask) >> kTileShift),
             {mEmptyLayer, mEmptyLayer, mEmptyLayer}) {}

DepthLayers::~DepthLayers() = default;

std::ptrdiff_t DepthLayers::PixelAcrossBorder(int x, int y) const {
    const std::ptrdiff_t row = std::ptrdiff_t(y) * mSize.x + x;
    if (row < 0 || row >= std::ptrdiff_t(mSize.x) * mSize.y) return kNoPixel;
    return PixelAt(static_cast<int>(row % mSize.x), static_cast<int>(row / mSize.x));
}

void DepthLayers::AddMesh(int objectID, const Devices::SimpleMesh& mesh, const mat4f& toClipSpace) {
    if (mIsResolving) Resolve();
    mMeshes.push_back({&mesh, toClipSpace, objectID});
}

void DepthLayers::QueueTriangles() {
    constexpr std::size_t kMeshesPerTask = 16;
    std::vector<std::vector<Triangle>> triangles((mMeshes.size() + kMeshesPerTask - 1) / kMeshesPerTask);
    Objects::ParallelFor(0, triangles.size(), [&](std::size_t task) {
        TriangleAlgorithm walker;
        int objectID = kNoObject;
        walker.setTriangleFunc([&](const HLR::HPoint& a, const HLR::HPoint& b, const HLR::HPoint& c) {
            Queue(walker, triangles[task], objectID, a, b, c);
            return true;
        });
        const std::size_t last = std::min(mMeshes.size(), (task + 1) * kMeshesPerTask);
        for (std::size_t index = task * kMeshesPerTask; index < last; ++index) {
            objectID = mMeshes[index].objectID;
            walker.evaluateMesh(*mMeshes[index].mesh, mMeshes[index].toClipSpace);
        }
    });
    // Released later, on the thread that gave them, since this may be the last reference.
    mScannedMeshes.insert(mScannedMeshes.end(), std::make_move_iterator(mMeshes.begin()),
                          std::make_move_iterator(mMeshes.end()));
    mMeshes.clear();
    for (auto& ofTask : triangles)
        if (!ofTask.empty()) mQueue.push_back(std::move(ofTask));
}

void DepthLayers::Queue(TriangleAlgorithm& walker, std::vector<Triangle>& triangles, int objectID, const HLR::HPoint& a,
                        const HLR::HPoint& b, const HLR::HPoint& c) const {
    const vec3f p0 = Divided(a);
    const vec3f p1 = Divided(b);
    const vec3f p2 = Divided(c);
    if (walker.cullFace(p0, p1, p2)) return;

    Triangle triangle{
        {InUnitSpace(p0), InUnitSpace(p1), InUnitSpace(p2)}, {p0.z, p1.z, p2.z}, {}, objectID, walker.IsFront()};
    const auto& [u0, u1, u2] = triangle.corners;
    if (mScanner.BoundsOf(u0, u1, u2, triangle.bounds)) triangles.push_back(triangle);
}

void DepthLayers::ResolveMeanwhile() {
    if (mIsResolving || (mMeshes.empty() && mQueue.empty())) return;
    mIsResolving = true;
    mMeanwhile.Run([this] { Scan(); });
}

void DepthLayers::Resolve() {
    if (mIsResolving) {
        mIsResolving = false;
        mMeanwhile.Wait();
    }
    Scan();
    mScannedMeshes.clear();
}

void DepthLayers::Scan() {
    if (!mMeshes.empty()) QueueTriangles();
    if (mQueue.empty()) return;

    // Each band of rows is a row of tiles, so that no two threads write to one tile.
    std::vector<std::vector<const Triangle*>> inBand(mTiles.size() / mTileColumns);
    for (const std::vector<Triangle>& triangles : mQueue) {
        for (const Triangle& triangle : triangles) {
            const auto& [first, last] = triangle.bounds;
            for (int band = first.y >> kTileShift; band <= last.y >> kTileShift; ++band)
                inBand[band].push_back(&triangle);
        }
    }
    Objects::ParallelFor(0, inBand.size(), [&](std::size_t band) {
        ScanBand(static_cast<int>(band), inBand[band]);
        if (const BandWriter* write = mWriteAfterScan.load(std::memory_order_acquire)) WriteBandOnce(band, *write);
    });
    mQueue.clear();
}

void DepthLayers::ScanBand(int band, const std::vector<const Triangle*>& triangles) {
    static_assert(MeshScanConverter::kRunLength == kTileSide, "a run lies in one tile");
    using Lanes::Floats;
    const int firstRow = band << kTileShift;
    const std::ptrdiff_t firstTile = std::ptrdiff_t(band) * mTileColumns;
    for (const Triangle* triangle : triangles) {
        const auto& [corners, depths, bounds, objectID, isFront] = *triangle;
        const auto [z0, z1, z2] = depths;
        mScanner.ScanRuns(corners[0], corners[1], corners[2], bounds, firstRow, firstRow + kTileMask,
                          [&](const MeshScanConverter::Run& run) {
                              std::array<float, kTileSide> runDepths;
                              for (int lane = MeshScanConverter::FirstLaneOf(run); lane <= run.last;
                                   lane += Lanes::kCount) {
                                  const auto weights1 = Lanes::Load<Floats>(&run.weights1[lane]);
                                  const auto weights2 = Lanes::Load<Floats>(&run.weights2[lane]);
                                  const Floats depth = z0 + weights1 * (z1 - z0) + weights2 * (z2 - z0);
                                  // A back face loses a tie against a front face.
                                  Lanes::Store(&runDepths[lane], isFront ? depth : NextFarther(depth));
                              }
                              InsertRun(mTiles[firstTile + (run.x >> kTileShift)], run.y & kTileMask, run.first,
                                        run.last, objectID, runDepths);
                          });
    }
}

void DepthLayers::InsertRun(Tile& tile, int row, int first, int last, int objectID,
                            const std::array<float, kTileSide>& depths) {
    using Lanes::Floats;
    using Lanes::Load;
    using Lanes::Select;
    using Lanes::Words;
    MakeNearest(tile);
    const int rowStart = row << kTileShift;
    TileLayer& nearest = *tile[0];
    TileLayer& second = *tile[1];
    const TileLayer& third = *tile[2];
    const Words far = Lanes::Splat(static_cast<std::int32_t>(kFarBits));
    const Words id = Lanes::Splat(objectID);
    const auto decoded = [&](const Words& bits) { return std::bit_cast<Floats>(bits ^ far); };

    // The third layer gets memory only if a surface reaches it.
    std::array<std::uint32_t, kTileSide> thirdDepths;
    std::array<int, kTileSide> thirdIDs;
    Words isThirdUsed = Lanes::Splat(0);
    // Only the lanes that hold pixels of the run.
    const int firstLane = first / Lanes::kCount * Lanes::kCount;
    const int endLane = (last / Lanes::kCount + 1) * Lanes::kCount;
    for (int lane = firstLane; lane < endLane; lane += Lanes::kCount) {
        const int at = rowStart + lane;
        const Words pixel{lane, lane + 1, lane + 2, lane + 3};
        const Words isInRun = (pixel >= first) & (pixel <= last);
        const auto depth = Load<Floats>(&depths[lane]);
        const Words stored = std::bit_cast<Words>(depth) ^ far;
        const auto depth0 = Load<Words>(&nearest.depths[at]);
        const auto depth1 = Load<Words>(&second.depths[at]);
        const auto depth2 = Load<Words>(&third.depths[at]);
        const auto id0 = Load<Words>(&nearest.ids[at]);
        const auto id1 = Load<Words>(&second.ids[at]);
        const auto id2 = Load<Words>(&third.ids[at]);

        const Words goesFirst = isInRun & (decoded(depth0) >= depth);
        const Words goesSecond = isInRun & ~goesFirst & (decoded(depth1) >= depth);
        const Words goesThird = isInRun & ~goesFirst & ~goesSecond & (decoded(depth2) >= depth);
        const Words pushesSecond = goesFirst | goesSecond;
        Lanes::Store(&nearest.depths[at], Select(goesFirst, stored, depth0));
        Lanes::Store(&nearest.ids[at], Select(goesFirst, id, id0));
        Lanes::Store(&second.depths[at], Select(goesFirst, depth0, Select(goesSecond, stored, depth1)));
        Lanes::Store(&second.ids[at], Select(goesFirst, id0, Select(goesSecond, id, id1)));
        const Words newDepth2 = Select(pushesSecond, depth1, Select(goesThird, stored, depth2));
        const Words newID2 = Select(pushesSecond, id1, Select(goesThird, id, id2));
        Lanes::Store(&thirdDepths[lane], newDepth2);
        Lanes::Store(&thirdIDs[lane], newID2);
        isThirdUsed |= newDepth2 | newID2;
    }
    if (tile[2] == mEmptyLayer) {
        if (!Lanes::Any(isThirdUsed)) return;
        tile[2] = static_cast<TileLayer*>(mStore.Take(sizeof(TileLayer)));
    }
    std::copy(thirdDepths.data() + firstLane, thirdDepths.data() + endLane, &tile[2]->depths[rowStart + firstLane]);
    std::copy(thirdIDs.data() + firstLane, thirdIDs.data() + endLane, &tile[2]->ids[rowStart + firstLane]);
}

void DepthLayers::AddSample(int objectID, std::ptrdiff_t pixel, double depth) {
    Resolve();
    AddSampleInBand(objectID, pixel, depth);
}

void DepthLayers::WriteInBands(BandWriter write) {
    const std::size_t bands = mTiles.size() / mTileColumns;
    mIsBandWritten = std::make_unique<std::atomic<bool>[]>(bands);
    if (mIsResolving) {
        // The bands that the scan has yet to reach are written there, after their faces. No face comes meanwhile:
        // adding a mesh waits for the scan.
        mWriteAfterScan.store(&write, std::memory_order_release);
        const ScopeGuard stop([this] { mWriteAfterScan.store(nullptr, std::memory_order_relaxed); });
        mIsResolving = false;
        mMeanwhile.Wait();
    }
    Resolve();
    Objects::ParallelFor(0, bands, [&](std::size_t band) { WriteBandOnce(band, write); });
}

void DepthLayers::WriteBandOnce(std::size_t band, BandWriter write) {
    if (mIsBandWritten[band].exchange(true, std::memory_order_acq_rel)) return;
    const int firstRow = static_cast<int>(band) << kTileShift;
    write(firstRow, firstRow + kTileMask);
}

} // namespace QEL::Graphics
