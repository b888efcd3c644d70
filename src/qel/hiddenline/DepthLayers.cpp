#include <qel/hiddenline/DepthLayers.h>

namespace QEL::Graphics {

DepthLayers::DepthLayers(const vec2i& size)
    : mSize(size), mNearest(size.x, size.y), mPixels(std::size_t(size.x) * size.y) {
    mNearest.setWriting(true);
}

void DepthLayers::AddMesh(int objectID, const Devices::SimpleMesh& mesh, const mat4f& toClipSpace) {
    mNearest.setDepthCB([this, objectID](int x, int y, float depth, const MeshDepthMap::SampleTriInfo&) {
        AddSample(objectID, PixelAt(x, y), depth);
    });
    mNearest.rasterize(toClipSpace, mesh);
}

void DepthLayers::AddSample(int objectID, std::ptrdiff_t pixel, double depth) {
    float& nearest = mNearest.Depths()[pixel];
    auto& [behind, ids] = mPixels[pixel];
    const auto stored = static_cast<float>(depth);

    if (nearest >= depth) {
        behind = {nearest, behind[0]};
        ids = {objectID, ids[0], ids[1]};
        nearest = stored;
    } else if (behind[0] >= depth) {
        behind = {stored, behind[0]};
        ids = {ids[0], objectID, ids[1]};
    } else if (behind[1] >= depth) {
        behind[1] = stored;
        ids[2] = objectID;
    }
}

} // namespace QEL::Graphics
