/*
 * Gives access to the images of a texture kept in a `TextureStorage`, and lets devices draw into
 * it. An edit opens when a `TextureLock` is made and is published when it unlocks. Once a surface
 * has been handed out, `Read` fetches pixels from the device instead of the storage, and saving
 * goes through `Read` to get the same result.
 */
#include <qel/platform/devices/textures/ASimpleTexture.h>

#include <qel/platform/devices/device/AVirtualDevice.h>
#include <qel/platform/devices/images/ImageHandler.h>
#include <qel/platform/devices/images/Pixels.h>
#include <qel/platform/devices/system/Sys.h>
#include <qel/platform/objects/system/ObjModel.h>

#include <new>

namespace QEL::Devices {

TextureLock::TextureLock(AutoPtr<IBaseRaster> owner, TextureStorage& storage, int face, int level)
    : mOwner(std::move(owner)),
      mStorage(&storage),
      mImage(storage.BeginEdit(face, level)),
      mFace(face),
      mLevel(level) {}

TextureLock& TextureLock::operator=(TextureLock&& other) noexcept {
    // Ends the edit this lock still holds before its storage, face and level are overwritten. The
    // other lock is left without an image, so its own `Unlock` publishes nothing.
    Unlock();
    mOwner = std::move(other.mOwner);
    mStorage = other.mStorage;
    mImage = std::exchange(other.mImage, nullptr);
    mFace = other.mFace;
    mLevel = other.mLevel;
    return *this;
}

bool TextureLock::Unlock() {
    // Also runs as a caller that ran out of memory unwinds, so it throws nothing: an edit that cannot be published is
    // lost, and the texture keeps what it held before.
    bool isPublished = true;
    // Emptied before `EndEdit`, so that an edit is ended once at most. A further call finds
    // nothing to do and answers true, even if the edit was lost.
    if (std::exchange(mImage, nullptr)) {
        try {
            mStorage->EndEdit(mFace, mLevel);
        } catch (const std::bad_alloc&) {
            // Into the frame that edits, which then answers that it failed; told once however many are lost.
            FoldedErrors::Report(L"Error in TextureLock::Unlock: out of memory; the edit of a texture is lost.");
            isPublished = false;
        }
    }
    // Let go only after `EndEdit`, since the storage is borrowed and may live inside the owner.
    mOwner.Reset();
    return isPublished;
}

ASimpleTexture::ASimpleTexture(AVirtualDevice* device, const TextureDesc& desc) : Identified(device), mStorage(desc) {
    OriginalSize({mStorage.Desc().width, mStorage.Desc().height});
}

std::shared_ptr<const PixelImage> ASimpleTexture::Read(int level, int face) const {
    auto image = mStorage.Read(face, level);
    AVirtualDevice* device = VirtualDevice();
    // A level that the storage lacks is null, even after drawing. Without a device, the stored
    // image is the answer.
    if (!image || !device || !mIsDrawnInto) return image;

    auto drawn = device->ReadBack(mStorage, face, level);
    return drawn ? std::make_shared<const PixelImage>(std::move(*drawn)) : nullptr;
}

void ASimpleTexture::CompleteLevels() {
    const TextureDesc& desc = mStorage.Desc();
    // Level 0 of every face must hold an image beforehand. Levels are filled upwards because each
    // is made from the one before: with three levels and only level 0 given, 1 is made from 0,
    // then 2 from the new 1.
    const auto written = mStorage.Snapshot();
    for (int face = 0; face < desc.FaceCount(); ++face)
        for (int level = 1; level < desc.levels; ++level)
            if (!written->Image(face, level))
                Write(ResampledImage(*mStorage.Read(face, level - 1), LevelSize(desc, level)), level, face);
}

AutoPtr<ATarget> ASimpleTexture::Surface(int face) {
    AVirtualDevice* device = VirtualDevice();
    if (!device || BitmapType() == EBitmapType::Volume || face < 0 || face >= mStorage.Desc().FaceCount())
        return nullptr;

    // Set when the surface is handed out, before anything is drawn, as later drawing is not
    // reported here.
    mIsDrawnInto = true;
    return Make<ATarget>(*device, this, face);
}

bool ASimpleTexture::SaveToFile(std::wstring_view path) const {
    ImageSet set;
    set.desc = mStorage.Desc();
    for (int i = 0; i < set.desc.FaceCount() * set.desc.levels; ++i) {
        // Images go face by face, each with its levels in order: with 6 faces of 3 levels, i = 7
        // is level 1 of face 2.
        const auto image = Read(i % set.desc.levels, i / set.desc.levels);
        if (!image) return false; // The device has said why.
        set.images.push_back(*image);
    }
    return Sys::ImageHandler().SaveDDS(set, path);
}

} // namespace QEL::Devices
