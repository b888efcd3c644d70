#pragma once

#include <qel/platform/devices/device/targets/IBaseRaster.h>

#include <memory>

namespace QEL::Devices {

class AAtlas;
class AVirtualDevice;

/// How an image is fitted into a texture. Stored in files.
enum class EResizeMethod : std::int32_t {
    None = 0,  ///< As it is; refused when the device cannot hold it.
    Scale = 1, ///< As it is, but shrunk where the device or the level of detail demands.
    Pad = 2,   ///< In the top left corner of a texture whose width and height are powers of two.
};

/// What the texture cache, and files, record about every texture.
class ARenderTexture : public Identified<ARenderTexture, IBaseRaster, "ARenderTexture"> {
public:
    /// The level of detail of a texture at the full size of its image.
    static constexpr int kFullSize = -1;

    ARenderTexture(const ARenderTexture&) = delete;
    ARenderTexture& operator=(const ARenderTexture&) = delete;
    ~ARenderTexture() override;

    /// The base device it was made for; null when there was none, or once that is gone. Any device can sample it.
    AVirtualDevice* VirtualDevice() const;

    /// The size of the image before it was fitted.
    const vec2i& OriginalSize() const { return mOriginalSize; }
    void OriginalSize(const vec2i& size) { mOriginalSize = size; }
    EResizeMethod ResizeMethod() const { return mResizeMethod; }
    void ResizeMethod(EResizeMethod method) { mResizeMethod = method; }
    /// At level n, no side is longer than 2^n texels.
    int LODValue() const { return mLODValue; }
    void LODValue(int level) { mLODValue = level; }

    /// Whether some texel is not opaque, is invisible, or is in between. Found when the texture is made from an image.
    bool HasAlpha() const { return mHasAlpha; }
    void HasAlpha(bool has) { mHasAlpha = has; }
    bool HasZeroAlpha() const { return mHasZeroAlpha; }
    void HasZeroAlpha(bool has) { mHasZeroAlpha = has; }
    bool HasTransparentAlpha() const { return mHasTransparentAlpha; }
    void HasTransparentAlpha(bool has) { mHasTransparentAlpha = has; }

    /// How the texture is divided into charts; may be null.
    AAtlas* Atlas() const { return mAtlas.Get(); }
    void Atlas(const AutoPtr<AAtlas>& atlas);

    // Kept for hosts and files; drawing does not depend on them.
    int TextureType() const { return mTextureType; }
    void TextureType(int type) { mTextureType = type; }
    float PhysicalScale() const { return mPhysicalScale; }
    void PhysicalScale(float scale) { mPhysicalScale = scale; }
    bool IsCompressible() const { return mIsCompressible; }
    void IsCompressible(bool compressible) { mIsCompressible = compressible; }

protected:
    explicit ARenderTexture(AVirtualDevice* device);

private:
    std::weak_ptr<AVirtualDevice* const> mDevice;
    AutoPtr<AAtlas> mAtlas;
    vec2i mOriginalSize;
    EResizeMethod mResizeMethod = EResizeMethod::None;
    int mLODValue = kFullSize;
    int mTextureType = 0;
    float mPhysicalScale = 1.0f;
    bool mHasAlpha = false;
    bool mHasZeroAlpha = false;
    bool mHasTransparentAlpha = false;
    bool mIsCompressible = true;
};

} // namespace QEL::Devices
