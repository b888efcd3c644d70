#pragma once

#include <qel/platform/devices/cameras/IRenderCamera.h>
#include <qel/platform/devices/device/targets/ATarget.h>

namespace QEL::Devices {

/// What one tile is drawn with.
struct TileContext {
    AutoPtr<IRenderCamera> camera;
    /// Null when the device could not make them. Every tile uses the same two.
    AutoPtr<ATarget> target;
    AutoPtr<ATarget> depthStencil;
    /// The tile's share of the picture, without `bottomRight`. Its top left pixel is (margin, margin) of the target.
    vec2i topLeft;
    vec2i bottomRight;

    vec2i Size() const { return bottomRight - topLeft; }
};

/// Cuts a picture that is too large for one target into tiles.
class TileIterator {
public:
    virtual ~TileIterator() = default;

    /// A square that the device can draw.
    static vec2i RecommendedTileSize(const AVirtualDevice& device);
    /// Changes that recommendation for all devices; 0 brings the usual one back.
    static void PreferTileSide(int pixels);

    virtual bool IsDone() const = 0;
    /// An empty record once done.
    virtual TileContext Next() = 0;
};

/// Yields tiles row by row from the top left. All targets and cameras span the whole tile size, also where that
/// reaches beyond the picture, so that screen-space effects work at one scale in every tile.
class UniformTileIterator : public TileIterator {
public:
    /// Keeps the device alive.
    explicit UniformTileIterator(AVirtualDevice& device);
    UniformTileIterator(const UniformTileIterator&) = delete;
    UniformTileIterator& operator=(const UniformTileIterator&) = delete;
    ~UniformTileIterator() override;

    /// Starts at the first tile, with a copy of `camera`. `tileSize` includes the margin on each side. False, with a
    /// report and no change, when the picture is empty or the margins leave nothing of a tile.
    bool Initialize(const IRenderCamera& camera, const vec2i& size, EFormat format, int multiSampleType,
                    int multiSampleQuality, int margin, const vec2i& tileSize);

    bool IsDone() const override { return mNext.y >= mSize.y; }
    TileContext Next() override;

private:
    AutoPtr<IRenderCamera> CameraOfTileAt(const vec2i& topLeft) const;
    void ReleaseTargets();

    const AutoPtr<AVirtualDevice> mDevice;
    AutoPtr<IRenderCamera> mCamera;
    AutoPtr<ATarget> mTarget;
    AutoPtr<ATarget> mDepthStencil;
    vec2i mSize;
    vec2i mTileSize;
    vec2i mMargin;
    vec2i mNext;
};

} // namespace QEL::Devices
