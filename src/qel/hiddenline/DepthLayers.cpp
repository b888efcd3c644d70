#include <qel/hiddenline/DepthLayers.h>

#include <qel/platform/devices/meshes/SimpleMesh.h>
#include <qel/platform/objects/threads/Parallel.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <new>

namespace QEL::Graphics {

namespace {

vec3f Divided(const HLR::HPoint& point) {
    return vec3f(point.w != 0 ? HLR::Euclidean(point) : point.XYZ());
}

/// As `std::nextafter(depth, std::numeric_limits<float>::max())`, without the call.
float NextFarther(float depth) {
    constexpr float kLargest = std::numeric_limits<float>::max();
    if (!(depth < kLargest)) return depth > kLargest ? kLargest : depth;
    if (depth == 0) return std::numeric_limits<float>::denorm_min();
    const auto bits = std::bit_cast<std::uint32_t>(depth);
    return std::bit_cast<float>(depth > 0 ? bits + 1 : bits - 1);
}

vec2f InUnitSpace(const vec3f& device) {
    return (device.XY() + vec2f(1, 1)) * 0.5f;
}

} // namespace

DepthLayers::Tile::Tile() {
    for (auto& layer : depths)
        layer.fill(MeshDepthMap::kFarDepth);
    for (auto& layer : ids)
        layer.fill(kNoObject);
}

DepthLayers::Tile& DepthLayers::EmptyTile() {
    static Tile empty;
    return empty;
}

DepthLayers::DepthLayers(const vec2i& size)
    : mSize(size),
      mTileColumns((size.x + kTileMask) >> kTileShift),
      mScanner(size.x, size.y),
      mEmptyTile(&EmptyTile()) {
    // The tiles start as raw memory, and are made as they are first written.
    const std::size_t tiles = std::size_t(mTileColumns) * ((size.y + kTileMask) >> kTileShift);
    mStore = Objects::SparseBlock(tiles * sizeof(Tile));
    mTiles.assign(tiles, mEmptyTile);
}

DepthLayers::~DepthLayers() = default;

std::ptrdiff_t DepthLayers::PixelAcrossBorder(int x, int y) const {
    const std::ptrdiff_t row = std::ptrdiff_t(y) * mSize.x + x;
    if (row < 0 || row >= std::ptrdiff_t(mSize.x) * mSize.y) return kNoPixel;
    return PixelAt(static_cast<int>(row % mSize.x), static_cast<int>(row / mSize.x));
}

DepthLayers::Tile& DepthLayers::WritableTile(std::ptrdiff_t tile) {
    Tile*& at = mTiles[tile];
    if (at == mEmptyTile) [[unlikely]]
        at = new (static_cast<Tile*>(mStore.Data()) + tile) Tile;
    return *at;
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
    Objects::ParallelFor(0, inBand.size(), [&](std::size_t band) { ScanBand(static_cast<int>(band), inBand[band]); });
    mQueue.clear();
}

void DepthLayers::ScanBand(int band, const std::vector<const Triangle*>& triangles) {
    const int firstRow = band << kTileShift;
    const std::ptrdiff_t firstTile = std::ptrdiff_t(band) * mTileColumns;
    for (const Triangle* triangle : triangles) {
        const auto& [corners, depths, bounds, objectID, isFront] = *triangle;
        const auto [z0, z1, z2] = depths;
        mScanner.ScanRows(corners[0], corners[1], corners[2], bounds, firstRow, firstRow + kTileMask,
                          [&](int x, int y, float weight1, float weight2) {
                              const float depth = z0 + weight1 * (z1 - z0) + weight2 * (z2 - z0);
                              // A back face loses a tie against a front face.
                              Insert(WritableTile(firstTile + (x >> kTileShift)),
                                     (y & kTileMask) << kTileShift | (x & kTileMask), objectID,
                                     isFront ? depth : NextFarther(depth));
                          });
    }
}

void DepthLayers::AddSample(int objectID, std::ptrdiff_t pixel, double depth) {
    Resolve();
    Insert(WritableTile(pixel >> (2 * kTileShift)), pixel & kInTile, objectID, depth);
}

void DepthLayers::WriteInBands(Objects::FunctionRef<void(int firstRow, int lastRow)> write) {
    Resolve();
    Objects::ParallelFor(0, mTiles.size() / mTileColumns, [&](std::size_t band) {
        const int firstRow = static_cast<int>(band) << kTileShift;
        write(firstRow, firstRow + kTileMask);
    });
}

void DepthLayers::Insert(Tile& tile, std::ptrdiff_t offset, int objectID, double depth) {
    auto& [nearest, second, third] = tile.depths;
    auto& [nearestID, secondID, thirdID] = tile.ids;
    const auto stored = static_cast<float>(depth);

    if (nearest[offset] >= depth) {
        third[offset] = second[offset];
        second[offset] = nearest[offset];
        nearest[offset] = stored;
        thirdID[offset] = secondID[offset];
        secondID[offset] = nearestID[offset];
        nearestID[offset] = objectID;
    } else if (second[offset] >= depth) {
        third[offset] = second[offset];
        second[offset] = stored;
        thirdID[offset] = secondID[offset];
        secondID[offset] = objectID;
    } else if (third[offset] >= depth) {
        third[offset] = stored;
        thirdID[offset] = objectID;
    }
}

} // namespace QEL::Graphics
