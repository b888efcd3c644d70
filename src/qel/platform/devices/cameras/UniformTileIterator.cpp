/*
 * Walks a large picture in steps of the tile size less its margins, giving each tile a camera
 * whose projection is reframed to that part. `Initialize` copies the camera and acquires one pair
 * of targets, which `Next` hands out again for each tile, so a tile's pixels must be used before
 * the next is drawn.
 */
#include <qel/platform/devices/cameras/UniformTileIterator.h>

#include <qel/platform/devices/cameras/ARenderCamera.h>
#include <qel/platform/devices/device/AVirtualDevice.h>
#include <qel/platform/devices/device/targets/TargetCache.h>
#include <qel/platform/devices/system/Sys.h>

#include <algorithm>

namespace QEL::Devices {
namespace {

constexpr int kUsualTileSide = 1024;
std::atomic<int> gTileSide = kUsualTileSide;

} // namespace

vec2i TileIterator::RecommendedTileSize(const AVirtualDevice& device) {
    const int side = std::min(gTileSide.load(), device.Caps().maxTextureSize);
    return {side, side};
}

void TileIterator::PreferTileSide(int pixels) {
    gTileSide = pixels > 0 ? pixels : kUsualTileSide;
}

UniformTileIterator::UniformTileIterator(AVirtualDevice& device) : mDevice(&device) {}

UniformTileIterator::~UniformTileIterator() {
    ReleaseTargets();
}

bool UniformTileIterator::Initialize(const IRenderCamera& camera, const vec2i& size, EFormat format,
                                     int multiSampleType, int multiSampleQuality, int margin, const vec2i& tileSize) {
    // Widened since 2 * margin can overflow an int. Without a pixel between the margins, `Next`
    // would not advance.
    if (size.x < 1 || size.y < 1 || margin < 0 || std::min(tileSize.x, tileSize.y) <= 2 * std::int64_t(margin)) {
        Sys::Error(L"Cannot cut the picture into tiles.", L"It is empty, or the margin does not suit the tile size.");
        return false;
    }

    mCamera = Make<ARenderCamera>();
    mCamera->Copy(camera);
    mSize = size;
    mTileSize = tileSize;
    mMargin = {margin, margin};
    mNext = {};

    ReleaseTargets();
    TargetDesc desc{tileSize.x, tileSize.y, format, multiSampleType, multiSampleQuality};
    mTarget = mDevice->Targets().AcquireTarget(desc);
    desc.format = EFormat::D24S8;
    if (mTarget) mDepthStencil = mDevice->Targets().AcquireTarget(desc);
    return true;
}

TileContext UniformTileIterator::Next() {
    if (IsDone()) return {};

    const vec2i topLeft = mNext;
    const vec2i bottomRight = topLeft + Min(mTileSize - mMargin * 2, mSize - topLeft);
    // For a 2500 x 1000 picture, tiles of 1024 and margin 12, the step is 1000: tiles start at x =
    // 0, 1000 and 2000, the last 500 wide, then y = 1000 ends the walk.
    mNext = bottomRight.x < mSize.x ? vec2i(bottomRight.x, topLeft.y) : vec2i(0, bottomRight.y);
    return {CameraOfTileAt(topLeft), mTarget, mDepthStencil, topLeft, bottomRight};
}

AutoPtr<IRenderCamera> UniformTileIterator::CameraOfTileAt(const vec2i& topLeft) const {
    const vec2d tile(mTileSize);
    const vec2d tileCentre = vec2d(topLeft - mMargin) + tile / 2.0;
    // The same numbers at x = 0: the tile's centre is 500, the offset (1250 - 500) * 2 / 1024 =
    // 1.465 and the scale 2.441, so the picture's left edge lands at -0.977, which is pixel 12,
    // just inside the margin.
    const vec2d offset = (vec2d(mSize) / 2.0 - tileCentre) * vec2d(2, -2) / tile;

    const auto camera = mCamera->Clone();
    *camera->ProjectionMatrix() = ReframedProjection(*mCamera->ProjectionMatrix(), vec2d(mSize) / tile, offset);
    return camera;
}

void UniformTileIterator::ReleaseTargets() {
    // The member is emptied first, while the temporary keeps the target alive until `Release`
    // returns.
    mDevice->Targets().Release(std::exchange(mTarget, nullptr).Get());
    mDevice->Targets().Release(std::exchange(mDepthStencil, nullptr).Get());
}

} // namespace QEL::Devices
