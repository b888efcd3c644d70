/*
 * Sorts samples of faces and lines into the nearest surfaces of each pixel. AddMesh collects
 * meshes; Scan projects them into triangles, lists these by band of tile rows and scans the bands
 * on several threads, where InsertStretch merges one row of a tile at a time. A band belongs to
 * one thread at a time, so the tiles need no locks. A scan may run beside the caller, and adding a
 * mesh or a sample then waits for it. WriteInBands can join such a scan and write into each band
 * as it is finished.
 */
#include <qel/hiddenline/DepthLayers.h>

#include <qel/hiddenline/raster/Lanes.h>
#include <qel/platform/devices/meshes/SimpleMesh.h>
#include <qel/platform/objects/support/ScopeGuard.h>
#include <qel/platform/objects/threads/Parallel.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <type_traits>

// As in the lanes' helpers: code of eight lanes is always inlined into the function built for them.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace QEL::Graphics {

namespace {

// A point with a w of 0 has no finite quotient; its coordinates are taken undivided, so that no
// infinity or NaN from the division reaches the culling and the scan.
vec3f Divided(const HLR::HPoint& point) {
    return vec3f(point.w != 0 ? HLR::Euclidean(point) : point.XYZ());
}

/// As `std::nextafter(depth, std::numeric_limits<float>::max())` in each lane.
template <class Floats>
[[gnu::always_inline]] inline Floats NextFarther(const Floats& depth) {
    using Lanes::Select;
    using Words = Lanes::WordsOf<Floats>;
    constexpr float kLargest = std::numeric_limits<float>::max();
    // Floats of one sign are ordered as their bits, so a step of the integer is a step of the
    // float: 1.0f, 0x3F800000, becomes 0x3F800001. A negative depth must shrink in magnitude,
    // hence the minus: -1.0f, 0xBF800000, becomes 0xBF7FFFFF.
    const auto bits = Lanes::As<Words>(depth);
    Words farther = Select<Words>((depth > 0.0f) & (depth < kLargest), bits + 1, bits);
    farther = Select<Words>(depth < 0.0f, bits - 1, farther);
    // Both zeros fail the two tests above and would stay as they are; either one goes to the
    // smallest positive float.
    farther = Select<Words>(depth == 0.0f,
                            Lanes::Splat<Words>(std::bit_cast<std::int32_t>(std::numeric_limits<float>::denorm_min())),
                            farther);
    // Infinity lies beyond the target and steps back to the largest float. A NaN fails these
    // comparisons and keeps its bits.
    farther = Select<Words>(depth > kLargest, Lanes::Splat<Words>(std::bit_cast<std::int32_t>(kLargest)), farther);
    return Lanes::As<Floats>(farther);
}

vec2f InUnitSpace(const vec3f& device) {
    return (device.XY() + vec2f(1, 1)) * 0.5f;
}

} // namespace

// Shared by all instances. A tile points here until it gets memory of its own, and this address is
// the test for that. So nothing may be written through a tile's pointer before it is replaced, or
// the surface would show in the other tiles that still point here.
DepthLayers::TileLayer& DepthLayers::EmptyLayer() {
    static_assert(kNoObject == 0, "an empty layer is all zeros");
    static TileLayer empty{};
    return empty;
}

// Tiles are rounded up: a width of 100 gives 7 columns of 16 pixels, the last partly beyond the
// border. `mStore` reads `mOwnStore`, which must therefore be declared before it. The store is
// sized for three layers of every tile, the most that can be taken, though at first the tiles take
// none.
DepthLayers::DepthLayers(const vec2i& size, Objects::SparseArena* room)
    : mSize(size),
      mTileColumns((size.x + kTileMask) >> kTileShift),
      mScanner(size.x, size.y),
      mOwnStore(room ? nullptr : std::make_unique<Objects::SparseArena>()),
      mStore(room ? room : mOwnStore.get()),
      mEmptyLayer(&EmptyLayer()),
      mTiles(std::size_t(mTileColumns) * ((size.y + kTileMask) >> kTileShift),
             {mEmptyLayer, mEmptyLayer, mEmptyLayer}) {
    mStore->Reuse(mTiles.size() * kLayerCount * sizeof(TileLayer));
}

DepthLayers::~DepthLayers() = default;

// `row` counts pixels row after row through the view, so a step over the side lands on the
// neighbouring row: in a view 100 wide, x -1 of row 5 is pixel 499, which is x 99 of row 4. The
// new x lies in the view, so `PixelAt` does not come back here.
std::ptrdiff_t DepthLayers::PixelAcrossBorder(int x, int y) const {
    const std::ptrdiff_t row = std::ptrdiff_t(y) * mSize.x + x;
    if (row < 0 || row >= std::ptrdiff_t(mSize.x) * mSize.y) return kNoPixel;
    return PixelAt(static_cast<int>(row % mSize.x), static_cast<int>(row / mSize.x));
}

void DepthLayers::AddMesh(int objectID, const Devices::SimpleMesh& mesh, const mat4f& toClipSpace,
                          const HLR::ClipPlanes& planes) {
    // A scan beside the caller reads and empties the queue, so it must end before the queue grows.
    if (mIsResolving) Resolve();
    mMeshes.push_back(
        {&mesh, toClipSpace, objectID, planes.count > 0 ? std::make_unique<const HLR::ClipPlanes>(planes) : nullptr});
}

// Each task walks up to 16 meshes and fills a list of its own, which needs no lock. The lists are
// joined in the order of the tasks: 40 meshes make three, of meshes 0 to 15, 16 to 31 and 32 to
// 39. That keeps the order of the triangles, which settles ties in depth.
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
            // The callback holds `objectID` by reference, so it must be set before the walk that
            // yields this mesh's triangles.
            objectID = mMeshes[index].objectID;
            walker.evaluateMesh(*mMeshes[index].mesh, mMeshes[index].toClipSpace, mMeshes[index].planes.get());
        }
    });
    // Released later, on the thread that gave them, since this may be the last reference.
    mScannedMeshes.insert(mScannedMeshes.end(), std::make_move_iterator(mMeshes.begin()),
                          std::make_move_iterator(mMeshes.end()));
    mMeshes.clear();
    for (auto& ofTask : triangles)
        if (!ofTask.empty()) mQueue.push_back(std::move(ofTask));
}

// Called from several threads, so it changes nothing but the walker and the list that it is given.
// Culled triangles, and those for which the scanner reports no bounds, are dropped here.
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

// Does nothing if a scan is under way or nothing is queued, so `mIsResolving` is set only when
// there is a scan to wait for. The caller's thread alone uses that flag; the queue and the tiles
// belong to the task until `Resolve`.
void DepthLayers::ResolveMeanwhile() {
    if (mIsResolving || (mMeshes.empty() && mQueue.empty())) return;
    mIsResolving = true;
    mMeanwhile.Run([this] { Scan(); });
}

void DepthLayers::Resolve() {
    if (mIsResolving) {
        // Cleared before the wait, so that it does not stay set if `Wait` throws.
        mIsResolving = false;
        mMeanwhile.Wait();
    }
    // Scans what is queued if no scan was started; after a scan that went through it finds nothing
    // and returns at once.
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
            // Rows 10 to 40 put a triangle into bands 0 to 2. The lists point into `mQueue`, which
            // must stay unchanged until the bands are scanned.
            for (int band = first.y >> kTileShift; band <= last.y >> kTileShift; ++band)
                inBand[band].push_back(&triangle);
        }
    }
    Objects::ParallelFor(0, inBand.size(), [&](std::size_t band) {
        ScanBand(static_cast<int>(band), inBand[band]);
        // The acquire pairs with the release in `WriteInBands`, so that the flags of
        // `mIsBandWritten` are seen along with the writer. A band that finds no writer yet is left
        // to `WriteInBands`.
        if (const BandWriter* write = mWriteAfterScan.load(std::memory_order_acquire)) WriteBandOnce(band, *write);
    });
    mQueue.clear();
}

void DepthLayers::ScanBand(int band, const std::vector<const Triangle*>& triangles) {
    if (mUsesWideLanes)
        ScanBandInWideLanes(band, triangles);
    else
        ScanBandIn<Lanes::Floats>(band, triangles);
}

// Only called where the processor has the lanes.
#if defined(__x86_64__)
__attribute__((target("avx2")))
#endif
void DepthLayers::ScanBandInWideLanes(int band, const std::vector<const Triangle*>& triangles) {
    ScanBandIn<Lanes::Wide::Floats>(band, triangles);
}

template <class Floats>
[[gnu::always_inline]] inline void DepthLayers::ScanBandIn(int band, const std::vector<const Triangle*>& triangles) {
    const int firstRow = band << kTileShift;
    const std::ptrdiff_t firstTile = std::ptrdiff_t(band) * mTileColumns;
    for (const Triangle* triangle : triangles) {
        const auto& [corners, depths, bounds, objectID, isFront] = *triangle;
        const auto scanRows = [&](auto facesFront) __attribute__((always_inline)) {
            const Floats z0 = Lanes::Splat<Floats>(depths[0]);
            const Floats rise1 = Lanes::Splat<Floats>(depths[1] - depths[0]);
            const Floats rise2 = Lanes::Splat<Floats>(depths[2] - depths[0]);
            mScanner.ScanStretches<Floats>(
                corners[0], corners[1], corners[2], bounds, firstRow, firstRow + kTileMask,
                [&](const MeshScanConverter::Row& row) __attribute__((always_inline)) {
                    const auto weights = row.Weights<Floats>();
                    const int rowStart = (row.y & kTileMask) << kTileShift;
                    // Cuts the row at the borders of tiles: pixels 20 to 50 become 4 to 15 of the
                    // tile at 16, 0 to 15 of that at 32, and 0 to 2 of that at 48.
                    for (int tileX = row.first & ~kTileMask; tileX <= row.last; tileX += kTileSide) {
                        InsertStretch<Floats>(mTiles[firstTile + (tileX >> kTileShift)], rowStart,
                                              std::max(row.first - tileX, 0), std::min(row.last - tileX, kTileMask),
                                              objectID, [&](int lane, Floats& depths) __attribute__((always_inline)) {
                                                  const auto [weights1, weights2] = weights.At(tileX + lane);
                                                  depths = z0 + weights1 * rise1 + weights2 * rise2;
                                                  // A back face loses a tie against a front face.
                                                  if constexpr (!decltype(facesFront)::value)
                                                      depths = NextFarther(depths);
                                              });
                    }
                });
        };
        if (isFront)
            scanRows(std::true_type());
        else
            scanRows(std::false_type());
    }
}

template <class Floats, class DepthsAt>
[[gnu::always_inline]] inline void DepthLayers::InsertStretch(Tile& tile, int rowStart, int first, int last,
                                                              int objectID, const DepthsAt& depthsAt) {
    using Lanes::Load;
    using Lanes::Store;
    using Words = Lanes::WordsOf<Floats>;
    using Lanes::Select;
    constexpr int kLanes = Lanes::CountOf<Floats>;
    static_assert(kTileSide % kLanes == 0, "the lanes stay in the row of a tile");
    // Must come before the references below, which would otherwise bind to the shared empty layer
    // and write into it.
    MakeNearest(tile);
    TileLayer& nearest = *tile[0];
    TileLayer& second = *tile[1];
    const TileLayer& third = *tile[2];
    // The third layer gets memory only if a surface reaches it; until then its row is gathered here.
    const bool hasThird = tile[2] != mEmptyLayer;
    std::array<std::uint32_t, kTileSide> gatheredDepths;
    std::array<int, kTileSide> gatheredIDs;
    std::uint32_t* const thirdDepths = hasThird ? &tile[2]->depths[rowStart] : gatheredDepths.data();
    int* const thirdIDs = hasThird ? &tile[2]->ids[rowStart] : gatheredIDs.data();
    Words isThirdUsed{};
    const Words far = Lanes::Splat<Words>(static_cast<std::int32_t>(kFarBits));
    const Words id = Lanes::Splat<Words>(objectID);
    const Words firstInRun = Lanes::Splat<Words>(first);
    const Words lastInRun = Lanes::Splat<Words>(last);
    const auto decoded = [&](const Words& bits)
                             __attribute__((always_inline)) { return Lanes::As<Floats>(bits ^ far); };

    // Whole vectors are loaded and stored, so the run is widened to their borders: with four
    // lanes, 5 to 10 covers 4 to 11. Pixels outside the run get their old values back, which is
    // right only while no other thread writes to this tile.
    const int firstLane = first / kLanes * kLanes;
    for (int lane = firstLane; lane <= last; lane += kLanes) {
        const int at = rowStart + lane;
        const Words pixel = Lanes::Ascending<Words>(lane);
        const Words isInRun = (pixel >= firstInRun) & (pixel <= lastInRun);
        Floats depth;
        depthsAt(lane, depth);
        const Words stored = Lanes::As<Words>(depth) ^ far;
        const auto depth0 = Load<Words>(&nearest.depths[at]);
        const auto depth1 = Load<Words>(&second.depths[at]);
        const auto depth2 = Load<Words>(&third.depths[at]);
        const auto id0 = Load<Words>(&nearest.ids[at]);
        const auto id1 = Load<Words>(&second.ids[at]);
        const auto id2 = Load<Words>(&third.ids[at]);

        // At most one of the three masks holds for a pixel. At equal depth the later sample goes
        // first. With layers at 0.2, 0.5 and 0.8, a depth of 0.4 goes second, 0.5 moves to third,
        // and 0.8 is lost. A NaN fails the comparisons and finds no place.
        const Words goesFirst = isInRun & (decoded(depth0) >= depth);
        const Words goesSecond = isInRun & ~goesFirst & (decoded(depth1) >= depth);
        const Words goesThird = isInRun & ~goesFirst & ~goesSecond & (decoded(depth2) >= depth);
        const Words pushesSecond = goesFirst | goesSecond;
        Store(&nearest.depths[at], Select(goesFirst, stored, depth0));
        Store(&nearest.ids[at], Select(goesFirst, id, id0));
        Store(&second.depths[at], Select(goesFirst, depth0, Select(goesSecond, stored, depth1)));
        Store(&second.ids[at], Select(goesFirst, id0, Select(goesSecond, id, id1)));
        const Words newDepth2 = Select(pushesSecond, depth1, Select(goesThird, stored, depth2));
        const Words newID2 = Select(pushesSecond, id1, Select(goesThird, id, id2));
        Store(&thirdDepths[lane], newDepth2);
        Store(&thirdIDs[lane], newID2);
        isThirdUsed |= newDepth2 | newID2;
    }
    // The empty layer's zeros stand where nothing arrives, as in new memory.
    if (hasThird || !Lanes::Any(isThirdUsed)) return;
    tile[2] = static_cast<TileLayer*>(mStore->Take(sizeof(TileLayer)));
    // Only the lanes that the loop has filled are copied; the rest of the gathered row is
    // uninitialized.
    const int endLane = (last / kLanes + 1) * kLanes;
    std::copy(gatheredDepths.data() + firstLane, gatheredDepths.data() + endLane,
              &tile[2]->depths[rowStart + firstLane]);
    std::copy(gatheredIDs.data() + firstLane, gatheredIDs.data() + endLane, &tile[2]->ids[rowStart + firstLane]);
}

// Queued faces are scanned first, so the sample comes after them and wins a tie. `pixel` must be
// valid, since it indexes the tiles unchecked.
void DepthLayers::AddSample(int objectID, std::ptrdiff_t pixel, double depth) {
    Resolve();
    AddSampleInBand(objectID, pixel, depth);
}

// Both the threads of a running scan and the loop at the end offer to write a band, and
// `mIsBandWritten` lets one of them through. The flags are made before the writer is published,
// since a scanning thread may use them at once.
void DepthLayers::WriteInBands(BandWriter write) {
    const std::size_t bands = mTiles.size() / mTileColumns;
    mIsBandWritten = std::make_unique<std::atomic<bool>[]>(bands);
    if (mIsResolving) {
        // The bands that the scan has yet to reach are written there, after their faces. No face comes meanwhile:
        // adding a mesh waits for the scan.
        mWriteAfterScan.store(&write, std::memory_order_release);
        // `write` is a parameter of this call, so its address must be withdrawn before the return,
        // even when the wait throws.
        const ScopeGuard stop([this] { mWriteAfterScan.store(nullptr, std::memory_order_relaxed); });
        mIsResolving = false;
        mMeanwhile.Wait();
    }
    Resolve();
    Objects::ParallelFor(0, bands, [&](std::size_t band) { WriteBandOnce(band, write); });
}

// The exchange lets the first thread through and turns later ones away. Band 2 has rows 32 to 47.
// The last band may reach beyond the view: of 100 rows, band 6 is given as 96 to 111.
void DepthLayers::WriteBandOnce(std::size_t band, BandWriter write) {
    if (mIsBandWritten[band].exchange(true, std::memory_order_acq_rel)) return;
    const int firstRow = static_cast<int>(band) << kTileShift;
    write(firstRow, firstRow + kTileMask);
}

} // namespace QEL::Graphics
