#pragma once

#include <qel/hiddenline/raster/MeshDepthMap.h>
#include <qel/platform/objects/lifetime/AutoPtr.h>
#include <qel/platform/objects/memory/SparseBlock.h>
#include <qel/platform/objects/threads/Parallel.h>

#include <bit>
#include <memory>
#include <vector>

namespace QEL::Graphics {

/// For each pixel of a view the three nearest surfaces, nearest first, with the ids of their objects. A layer without
/// a surface has the far depth and `kNoObject`. For one thread; it spreads its own work over others.
///
/// The pixels lie in square tiles, and a tile takes memory only once something is written into it: until then it
/// reads as the shared empty tile. Meshes are queued, and projected and scanned together on several threads, when the
/// layers are next written or `Resolve` is called. Each pixel still sees the faces' samples in the order of the
/// meshes and their triangles, so the answers are those of one scan after another.
class DepthLayers {
public:
    static constexpr int kLayerCount = 3;
    static constexpr int kNoObject = 0;
    static constexpr std::ptrdiff_t kNoPixel = -1;
    /// The rows of a band, in which one thread writes.
    static constexpr int kBandRows = 16;

    explicit DepthLayers(const vec2i& size);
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
    float Depth(int layer, std::ptrdiff_t pixel) const { return TileOf(pixel).depths[layer][pixel & kInTile]; }
    int ObjectID(int layer, std::ptrdiff_t pixel) const { return TileOf(pixel).ids[layer][pixel & kInTile]; }

    /// Queues the mesh's triangles.
    void AddMesh(int objectID, const Devices::SimpleMesh& mesh, const mat4f& toClipSpace);
    /// Scans the queued meshes.
    void Resolve();
    /// Starts scanning the queued meshes on other threads, and goes on. Whatever next reads or writes the layers waits.
    void ResolveMeanwhile();
    /// Goes before the surfaces that are as far or farther.
    void AddSample(int objectID, std::ptrdiff_t pixel, double depth);

    /// Calls `write(firstRow, lastRow)` for each band of rows, on several threads, once the queued meshes are scanned.
    /// Each call may `AddSampleInBand` to the pixels of its own rows only.
    void WriteInBands(Objects::FunctionRef<void(int firstRow, int lastRow)> write);
    /// As `AddSample`, once the queued meshes are resolved, from the thread of the pixel's band.
    void AddSampleInBand(int objectID, std::ptrdiff_t pixel, double depth) {
        Insert(WritableTile(pixel >> (2 * kTileShift)), pixel & kInTile, objectID, depth);
    }

private:
    static constexpr int kTileShift = std::countr_zero(unsigned(kBandRows));
    static constexpr int kTileSide = 1 << kTileShift;
    static constexpr int kTileMask = kTileSide - 1;
    static constexpr int kTilePixels = kTileSide * kTileSide;
    static constexpr std::ptrdiff_t kInTile = kTilePixels - 1;

    struct Tile {
        Tile();

        std::array<std::array<float, kTilePixels>, kLayerCount> depths;
        std::array<std::array<int, kTilePixels>, kLayerCount> ids;
    };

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
    };

    std::ptrdiff_t PixelAcrossBorder(int x, int y) const;
    const Tile& TileOf(std::ptrdiff_t pixel) const { return *mTiles[pixel >> (2 * kTileShift)]; }
    static Tile& EmptyTile();
    Tile& WritableTile(std::ptrdiff_t tile);
    /// Resolves on the calling thread and others.
    void Scan();
    /// Projects and clips the queued meshes, on several threads, into triangles in their order.
    void QueueTriangles();
    void Queue(TriangleAlgorithm& walker, std::vector<Triangle>& triangles, int objectID, const HLR::HPoint& a,
               const HLR::HPoint& b, const HLR::HPoint& c) const;
    void ScanBand(int band, const std::vector<const Triangle*>& triangles);
    static void Insert(Tile& tile, std::ptrdiff_t offset, int objectID, double depth);

    vec2i mSize;
    int mTileColumns;
    MeshScanConverter mScanner;
    /// Room for every tile in one block, of which the system provides the pages that are written, when they are.
    Objects::SparseBlock mStore;
    Tile* mEmptyTile;
    /// Into `mStore`, or to the empty tile.
    std::vector<Tile*> mTiles;
    std::vector<QueuedMesh> mMeshes;
    /// Those scanned, until the scan is waited for.
    std::vector<QueuedMesh> mScannedMeshes;
    /// Lists of triangles, in order.
    std::vector<std::vector<Triangle>> mQueue;
    /// Last, so that it is waited for before the rest goes.
    Objects::TaskGroup mMeanwhile;
    bool mIsResolving = false;
};

} // namespace QEL::Graphics
