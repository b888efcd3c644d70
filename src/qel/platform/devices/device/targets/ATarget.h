#pragma once

#include <qel/platform/devices/device/WeakDevice.h>
#include <qel/platform/devices/device/targets/IBaseRaster.h>

#include <optional>

namespace QEL::Devices {

enum class ERasterKind { Target = 1, SwapChain = 2 };

/// What a target is acquired by.
struct TargetDesc {
    bool operator==(const TargetDesc&) const = default;

    int width = 0;
    int height = 0;
    EFormat format = EFormat::B8G8R8A8;
    int multiSampleType = 1; ///< Samples in a pixel. A device that has fewer uses as many as it has.
    int multiSampleQuality = 0;
    bool paging = false;
};

/// A colour or depth raster that a device draws into, and that effects can sample. Its pixels exist on that device and
/// its clones only, and are zeros at first. Comes from a TargetCache; it may outlive its device.
class ATarget : public Identified<ATarget, IBaseRaster, "ATarget"> {
public:
    ATarget(AVirtualDevice& device, const TargetDesc& desc);
    /// Level 0 of one face of a 2D or cube texture, which must have pixels. The texture is kept alive.
    ATarget(AVirtualDevice& device, AutoPtr<IBaseRaster> texture, int face);

    virtual ERasterKind Kind() const { return ERasterKind::Target; }
    const TargetDesc& Desc() const { return mDesc; }
    int Face() const { return mFace; }

    const TextureStorage* Storage() const override;
    int MultiSampleType() const override { return mDesc.multiSampleType; }
    int MultiSampleQuality() const override { return mDesc.multiSampleQuality; }

    bool IsReady() const { return HasAny(Flags(), ERasterFlags::Ready); }
    bool IsPaging() const { return HasAny(Flags(), ERasterFlags::Paging); }

    /// The base device; null once that is gone.
    AVirtualDevice* VirtualDevice() const { return mDevice.Get(); }

    /// A copy of the pixels in main memory, after all that the base device and its clones have recorded into it. See
    /// AVirtualDevice::ReadBack.
    std::optional<PixelImage> MappableSurface() const;

    /// See TargetCache::Release.
    void ReleaseToCache();

protected:
    /// Starts again with blank pixels.
    void Reallocate(int width, int height);

private:
    friend class TargetCache;

    const WeakDevice mDevice;
    TargetDesc mDesc;
    std::unique_ptr<TextureStorage> mStorage; ///< Null for a face of a texture.
    const AutoPtr<IBaseRaster> mTexture;
    const int mFace = 0;
    bool mIsPooled = false; ///< Made by a TargetCache.
};

} // namespace QEL::Devices
