/*
 * Ties a drawable raster to its pixels, which lie either in a storage of its own or in one face of
 * a texture it keeps alive. The device is held weakly, so reading back gives nothing and releasing
 * does nothing once it is gone.
 */
#include <qel/platform/devices/device/targets/ATarget.h>

#include <qel/platform/devices/device/AVirtualDevice.h>
#include <qel/platform/devices/device/targets/TargetCache.h>

namespace QEL::Devices {
namespace {

std::unique_ptr<TextureStorage> MakeStorage(const TargetDesc& desc, int samples) {
    return std::make_unique<TextureStorage>(
        TextureDesc{.format = desc.format, .width = desc.width, .height = desc.height, .samples = samples});
}

} // namespace

// Only the storage gets the capped sample count: 8 asked of a device with 4 makes a storage of 4,
// while Desc still says 8.
ATarget::ATarget(AVirtualDevice& device, const TargetDesc& desc)
    : mDevice(device.BaseDevice().Weak()),
      mDesc(desc),
      mStorage(MakeStorage(desc, std::min(desc.multiSampleType, device.Caps().maxSamples))) {
    Flags(desc.paging ? ERasterFlags::Ready | ERasterFlags::Paging : ERasterFlags::Ready);
}

// Relies on the order of the members: the description is read before the texture is moved from,
// and the face is clamped through mTexture afterwards.
ATarget::ATarget(AVirtualDevice& device, AutoPtr<IBaseRaster> texture, int face)
    : mDevice(device.BaseDevice().Weak()),
      mDesc{texture->Width(), texture->Height(), texture->Format()},
      mTexture(std::move(texture)),
      mFace(std::clamp(face, 0, mTexture->Storage()->Desc().FaceCount() - 1)) {
    Flags(ERasterFlags::Ready);
}

const TextureStorage* ATarget::Storage() const {
    return mTexture ? mTexture->Storage() : mStorage.get();
}

std::optional<PixelImage> ATarget::MappableSurface() const {
    AVirtualDevice* const device = VirtualDevice();
    return device ? device->ReadBack(*Storage(), mFace) : std::nullopt;
}

void ATarget::ReleaseToCache() {
    if (AVirtualDevice* const device = VirtualDevice()) device->Targets().Release(this);
}

// Only for a target with its own storage, whose capped sample count is carried over. The old
// storage is destroyed, so pointers got from Storage() before are dead.
void ATarget::Reallocate(int width, int height) {
    mDesc.width = width;
    mDesc.height = height;
    mStorage = MakeStorage(mDesc, mStorage->Desc().samples);
}

} // namespace QEL::Devices
