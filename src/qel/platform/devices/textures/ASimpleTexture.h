#pragma once

#include <qel/platform/devices/textures/ARenderTexture.h>

#include <string_view>

namespace QEL::Devices {

class ATarget;

/// How a texture holds the surroundings of a point. Stored in files.
enum class EEnvMapType : std::int32_t { None = 0, Sphere = 1, LatLong = 3, Cube = 6 };

/// One image of a texture, open for writing until the lock dies. It starts with the image's contents; draws see the
/// changes afterwards. Any number of images may be open at once.
class TextureLock {
public:
    TextureLock() = default;
    TextureLock(AutoPtr<IBaseRaster> owner, TextureStorage& storage, int face, int level);
    TextureLock(TextureLock&& other) noexcept { *this = std::move(other); }
    TextureLock& operator=(TextureLock&& other) noexcept;
    ~TextureLock() { Unlock(); }

    /// False when there is no such image.
    explicit operator bool() const { return mImage != nullptr; }
    /// Its extents and format are not to be changed.
    PixelImage& operator*() const { return *mImage; }
    PixelImage* operator->() const { return mImage; }

    /// Publishes the edit. Throws nothing: when memory runs out the edit is lost, with a report, and the answer is
    /// false.
    bool Unlock();

private:
    AutoPtr<IBaseRaster> mOwner;
    TextureStorage* mStorage = nullptr;
    PixelImage* mImage = nullptr;
    int mFace = 0;
    int mLevel = 0;
};

/// A flat, cube or volume texture with its levels, held in main memory. Usually made by the `TextureCache`. Any number
/// of threads may read it and draw with it while one writes.
class ASimpleTexture : public Identified<ASimpleTexture, ARenderTexture, "ASimpleTexture"> {
public:
    /// All zeros. `device` may be null.
    ASimpleTexture(AVirtualDevice* device, const TextureDesc& desc);

    const TextureStorage* Storage() const override { return &mStorage; }
    int MipLevels() const { return mStorage.Desc().levels; }

    /// One image, with what was drawn into it; null when there is no such image.
    std::shared_ptr<const PixelImage> Read(int level = 0, int face = 0) const;
    TextureLock Lock(int level = 0, int face = 0) { return {this, mStorage, face, level}; }
    /// False, and no change, unless the image has the level's extents and the texture's format.
    bool Write(PixelImage image, int level = 0, int face = 0) { return mStorage.Assign(face, level, std::move(image)); }

    /// Filters each level that was never written from the level above it.
    void CompleteLevels();

    /// Level 0 of a flat texture or of one cube face, to draw into. Null for a volume, for a face that there is not,
    /// and without a device.
    AutoPtr<ATarget> Surface(int face = 0);

    /// Writes every image as a DDS file; a failure is reported.
    bool SaveToFile(std::wstring_view path) const;

    /// The full path of the file it was loaded from; may be null.
    const UString* FileName() const { return mFileName; }
    void FileName(const UString* path) { mFileName = path; }
    EEnvMapType EnvMapType() const { return mEnvMapType; }
    void EnvMapType(EEnvMapType type) { mEnvMapType = type; }

    // Kept for hosts and files; drawing does not depend on them.
    int ArraySlices() const { return mArraySlices; }
    void ArraySlices(int count) { mArraySlices = count; }
    int MaxAvailableLevel() const { return mMaxAvailableLevel; }
    void MaxAvailableLevel(int level) { mMaxAvailableLevel = level; }
    int Priority() const { return mPriority; }
    void Priority(int priority) { mPriority = priority; }

private:
    TextureStorage mStorage;
    std::atomic<bool> mIsDrawnInto = false;
    const UString* mFileName = nullptr;
    EEnvMapType mEnvMapType = EEnvMapType::None;
    int mArraySlices = 1;
    int mMaxAvailableLevel = 0;
    int mPriority = 0;
};

} // namespace QEL::Devices
