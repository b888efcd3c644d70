#pragma once

#include <qel/hiddenline/raster/MeshDepthMap.h>

namespace QEL::Graphics {

/// For each pixel of a view the three nearest surfaces, nearest first, with the ids of their objects. A layer without
/// a surface has the far depth and `kNoObject`. Pixels are numbered row after row. For one thread.
class DepthLayers {
public:
    static constexpr int kLayerCount = 3;
    static constexpr int kNoObject = 0;

    explicit DepthLayers(const vec2i& size);

    const vec2i& Size() const { return mSize; }
    std::ptrdiff_t PixelAt(int x, int y) const { return std::ptrdiff_t(y) * mSize.x + x; }
    bool isValid(std::ptrdiff_t pixel) const { return pixel >= 0 && pixel < std::ssize(mPixels); }

    float Depth(int layer, std::ptrdiff_t pixel) const {
        return layer == 0 ? mNearest.Depths()[pixel] : mPixels[pixel].behind[layer - 1];
    }
    int ObjectID(int layer, std::ptrdiff_t pixel) const { return mPixels[pixel].ids[layer]; }

    void AddMesh(int objectID, const Devices::SimpleMesh& mesh, const mat4f& toClipSpace);
    /// Goes before the surfaces that are as far or farther.
    void AddSample(int objectID, std::ptrdiff_t pixel, double depth);

private:
    struct Pixel {
        std::array<float, kLayerCount - 1> behind{MeshDepthMap::kFarDepth, MeshDepthMap::kFarDepth};
        std::array<int, kLayerCount> ids{};
    };

    vec2i mSize;
    MeshDepthMap mNearest;
    std::vector<Pixel> mPixels;
};

} // namespace QEL::Graphics
