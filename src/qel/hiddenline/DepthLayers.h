#pragma once

#include <qel/hiddenline/raster/Lanes.h>
#include <qel/hiddenline/raster/MeshDepthMap.h>
#include <qel/platform/objects/lifetime/AutoPtr.h>
#include <qel/platform/objects/memory/SparseArena.h>
#include <qel/platform/objects/threads/Parallel.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <memory>
#include <vector>

namespace QEL::Graphics {

/// For each pixel of a view the three nearest surfaces, nearest first, with the ids of their objects. A layer without
/// a surface has the far depth and `kNoObject`. For one thread; it spreads its own work over others.
///
/// The pixels lie in square tiles, and each layer of a tile takes memory only once a surface is written into it: until
/// then it reads as the shared empty one. So a tile that faces cover once or twice has no third layer. Meshes are
/// queued, and projected and scanned together on several threads, when the layers are next written or `Resolve` is
/// called. Each pixel still sees the faces' samples in the order of the meshes and their triangles, so the answers are
/// those of one scan after another.
class DepthLayers {
public:
    static constexpr int kLayerCount = 3;
    static constexpr int kNoObject = 0;
    static constexpr std::ptrdiff_t kNoPixel = -1;
    /// The rows of a band, in which one thread writes.
    static constexpr int kBandRows = 16;

    /// In `room`, which they reuse, or in room of their own where it is null. Another's room must outlive the layers,
    /// and nothing else may take from it meanwhile.
    explicit DepthLayers(const vec2i& size, Objects::SparseArena* room = nullptr);
    ~DepthLayers();
    DepthLayers(const DepthLayers&) = delete;
    DepthLayers& operator=(const DepthLayers&) = delete;

    const vec2i& Size() const { return mSize; }
    /// A column beyond the left or right border continues on the previous or next row; `kNoPixel` beyond the first or
    /// last row.
    std::ptrdiff_t PixelAt(int x, int y) const {
        if (x < 0 || x >= mSize.x) [[unlikely]]
            return PixelAcrossBorder(x, y);
        if (y < 0 || y >= mSize.y) return kNoPixel;
        return (std::ptrdiff_t(y >> kTileShift) * mTileColumns + (x >> kTileShift)) << (2 * kTileShift) |
               (y & kTileMask) << kTileShift | (x & kTileMask);
    }
    static bool isValid(std::ptrdiff_t pixel) { return pixel >= 0; }

    /// The queued meshes must have been resolved.
    float Depth(int layer, std::ptrdiff_t pixel) const {
        return Decoded(LayerOf(layer, pixel).depths[pixel & kInTile]);
    }
    int ObjectID(int layer, std::ptrdiff_t pixel) const { return LayerOf(layer, pixel).ids[pixel & kInTile]; }
    /// The depths and ids of a pixel's layers, nearest first.
    struct Stack {
        std::array<float, kLayerCount> depths;
        std::array<int, kLayerCount> ids;
    };
    /// As `Depth` and `ObjectID` of each layer.
    Stack StackAt(std::ptrdiff_t pixel) const {
        const Tile& tile = mTiles[pixel >> (2 * kTileShift)];
        const std::ptrdiff_t offset = pixel & kInTile;
        return {{Decoded(tile[0]->depths[offset]), Decoded(tile[1]->depths[offset]), Decoded(tile[2]->depths[offset])},
                {tile[0]->ids[offset], tile[1]->ids[offset], tile[2]->ids[offset]}};
    }
    /// Whether `accepts(x, id)` holds for some pixel from `firstX` to `lastX` of row `y`, with the id of its nearest
    /// surface; it is asked from the left, until it holds. All of those pixels must lie in the view.
    template <class Accepts>
    bool AnyNearestInRow(int firstX, int lastX, int y, const Accepts& accepts) const {
        const std::ptrdiff_t tileRow = std::ptrdiff_t(y >> kTileShift) * mTileColumns;
        const int rowStart = (y & kTileMask) << kTileShift;
        for (int x = firstX; x <= lastX;) {
            const int* const ids = &mTiles[tileRow + (x >> kTileShift)][0]->ids[rowStart];
            for (const int end = std::min(lastX, x | kTileMask); x <= end; ++x)
                if (accepts(x, ids[x & kTileMask])) return true;
        }
        return false;
    }

    /// Queues the mesh's triangles, less what the planes cut away.
    void AddMesh(int objectID, const Devices::SimpleMesh& mesh, const mat4f& toClipSpace,
                 const HLR::ClipPlanes& planes = {});
    /// Scans the queued meshes.
    void Resolve();
    /// Starts scanning the queued meshes on other threads, and goes on. Whatever next reads or writes the layers waits.
    void ResolveMeanwhile();
    /// Goes before the surfaces that are as far or farther.
    void AddSample(int objectID, std::ptrdiff_t pixel, double depth);

    /// Whether faces are scanned eight pixels at a time, where the processor can; four otherwise. Either way the
    /// layers are the same.
    void UseWideLanes(bool wide) { mUsesWideLanes = wide && Lanes::HasWideLanes(); }

    /// Calls `write(firstRow, lastRow)` for each band of rows, on several threads, once the queued meshes are scanned
    /// in that band; during a scan that `ResolveMeanwhile` started, each band is written as soon as it is scanned.
    /// Each call may `AddSampleInBand` to the pixels of its own rows only.
    void WriteInBands(Objects::FunctionRef<void(int firstRow, int lastRow)> write);
    /// As `AddSample`, once the queued meshes are resolved, from the thread of the pixel's band.
    void AddSampleInBand(int objectID, std::ptrdiff_t pixel, double depth) {
        Tile& tile = mTiles[pixel >> (2 * kTileShift)];
        MakeNearest(tile);
        Insert(tile, pixel & kInTile, objectID, depth);
    }

private:
    static constexpr int kTileShift = std::countr_zero(unsigned(kBandRows));
    static constexpr int kTileSide = 1 << kTileShift;
    static constexpr int kTileMask = kTileSide - 1;
    static constexpr int kTilePixels = kTileSide * kTileSide;
    static constexpr std::ptrdiff_t kInTile = kTilePixels - 1;

    /// One layer of a tile. Its memory starts as zeros, which stand for the far depth and `kNoObject`.
    struct TileLayer {
        /// As `Encoded`.
        std::array<std::uint32_t, kTilePixels> depths;
        std::array<int, kTilePixels> ids;
    };
    /// Nearest first; each into `mStore`, or the empty layer. The nearest two get their memory together: where one
    /// surface arrives, another mostly follows, such as the far side of a closed mesh.
    using Tile = std::array<TileLayer*, kLayerCount>;

    static constexpr std::uint32_t kFarBits = std::bit_cast<std::uint32_t>(MeshDepthMap::kFarDepth);
    /// The depth's bits, such that the far depth has none.
    static std::uint32_t Encoded(float depth) { return std::bit_cast<std::uint32_t>(depth) ^ kFarBits; }
    static float Decoded(std::uint32_t bits) { return std::bit_cast<float>(bits ^ kFarBits); }

    /// A projected triangle in unit x and y, with device z.
    struct Triangle {
        std::array<vec2f, 3> corners;
        std::array<float, 3> depths;
        MeshScanConverter::Bounds bounds;
        int objectID;
        bool isFront;
    };

    struct QueuedMesh {
        Objects::AutoPtr<const Devices::SimpleMesh> mesh;
        mat4f toClipSpace;
        int objectID;
        /// Null for none.
        std::unique_ptr<const HLR::ClipPlanes> planes;
    };

    std::ptrdiff_t PixelAcrossBorder(int x, int y) const;
    const TileLayer& LayerOf(int layer, std::ptrdiff_t pixel) const {
        return *mTiles[pixel >> (2 * kTileShift)][layer];
    }
    static TileLayer& EmptyLayer();
    /// Gives the nearest two layers of a tile memory, if they have none.
    void MakeNearest(Tile& tile) {
        if (tile[0] != mEmptyLayer) [[likely]]
            return;
        auto* const nearest = static_cast<TileLayer*>(mStore->Take(2 * sizeof(TileLayer)));
        tile = {nearest, nearest + 1, tile[2]};
    }
    /// Writes a surface into the third layer of a tile, giving it memory first if it has none and the surface is not
    /// the empty one.
    void PutThird(Tile& tile, std::ptrdiff_t offset, std::uint32_t depth, int objectID) {
        if (tile[2] == mEmptyLayer) {
            if ((depth | static_cast<std::uint32_t>(objectID)) == 0) return;
            tile[2] = static_cast<TileLayer*>(mStore->Take(sizeof(TileLayer)));
        }
        tile[2]->depths[offset] = depth;
        tile[2]->ids[offset] = objectID;
    }
    /// Resolves on the calling thread and others.
    void Scan();
    /// Projects and clips the queued meshes, on several threads, into triangles in their order.
    void QueueTriangles();
    void Queue(TriangleAlgorithm& walker, std::vector<Triangle>& triangles, int objectID, const HLR::HPoint& a,
               const HLR::HPoint& b, const HLR::HPoint& c) const;
    void ScanBand(int band, const std::vector<const Triangle*>& triangles);
    void ScanBandInWideLanes(int band, const std::vector<const Triangle*>& triangles);
    /// As many pixels at a time as `Floats` has lanes.
    template <class Floats>
    [[gnu::always_inline]] void ScanBandIn(int band, const std::vector<const Triangle*>& triangles);
    using BandWriter = Objects::FunctionRef<void(int firstRow, int lastRow)>;
    /// Unless another thread has.
    void WriteBandOnce(std::size_t band, BandWriter write);
    /// As `Insert` of each sample in turn, for the pixels from `first` to `last` of the row of a tile that starts at
    /// `rowStart`, all over vector lanes. `depthsAt(lane, depths)` sets the depths of the pixels from `lane` on, one in
    /// each lane.
    template <class Floats, class DepthsAt>
    [[gnu::always_inline]] void InsertStretch(Tile& tile, int rowStart, int first, int last, int objectID,
                                              const DepthsAt& depthsAt);
    /// Of float or double; the nearest two layers have memory.
    template <class Depth>
    void Insert(Tile& tile, std::ptrdiff_t offset, int objectID, Depth depth) {
        TileLayer& nearest = *tile[0];
        TileLayer& second = *tile[1];
        const std::uint32_t stored = Encoded(static_cast<float>(depth));
        if (Decoded(nearest.depths[offset]) >= depth) {
            PutThird(tile, offset, second.depths[offset], second.ids[offset]);
            second.depths[offset] = nearest.depths[offset];
            second.ids[offset] = nearest.ids[offset];
            nearest.depths[offset] = stored;
            nearest.ids[offset] = objectID;
        } else if (Decoded(second.depths[offset]) >= depth) {
            PutThird(tile, offset, second.depths[offset], second.ids[offset]);
            second.depths[offset] = stored;
            second.ids[offset] = objectID;
        } else if (Decoded(tile[2]->depths[offset]) >= depth) {
            PutThird(tile, offset, stored, objectID);
        }
    }

    vec2i mSize;
    int mTileColumns;
    MeshScanConverter mScanner;
    /// Unless the layers lie in another's room.
    std::unique_ptr<Objects::SparseArena> mOwnStore;
    /// Room for every layer of every tile, of which the system provides the pages that are written, when they are.
    Objects::SparseArena* mStore;
    TileLayer* mEmptyLayer;
    std::vector<Tile> mTiles;
    std::vector<QueuedMesh> mMeshes;
    /// Those scanned, until the scan is waited for.
    std::vector<QueuedMesh> mScannedMeshes;
    /// Lists of triangles, in order.
    std::vector<std::vector<Triangle>> mQueue;
    /// While a scan beside the caller goes on, what each band writes once it is scanned.
    std::atomic<const BandWriter*> mWriteAfterScan = nullptr;
    std::unique_ptr<std::atomic<bool>[]> mIsBandWritten;
    /// Last, so that it is waited for before the rest goes.
    Objects::TaskGroup mMeanwhile;
    bool mIsResolving = false;
    bool mUsesWideLanes = Lanes::HasWideLanes();
};

} // namespace QEL::Graphics
