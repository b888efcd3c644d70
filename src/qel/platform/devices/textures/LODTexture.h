#pragma once

#include <qel/platform/devices/textures/ARenderTexture.h>

#include <array>
#include <atomic>

namespace QEL::Devices {

/// A texture that is loaded or built one level of detail at a time, as nodes come to need it. Draws sample the finest
/// level that is there. While one thread fills an empty level, others may query and draw.
class LODTexture : public Identified<LODTexture, ARenderTexture, "LODTexture"> {
public:
    static constexpr int kLevelCount = 16;
    static constexpr int kNoLevel = -1;

    /// Without a file name, the levels come from the texture instance's function.
    explicit LODTexture(AVirtualDevice* device, const UString* fileName = nullptr);

    const UString* FileName() const { return mFileName; }
    void FileName(const UString* path) { mFileName = path; }

    const TextureStorage* Storage() const override;

    /// `level` if it is there, else the nearest finer level, else the finest; kNoLevel while all are empty.
    int AvailableLevel(int level) const;

    /// One more than the finest level that is there.
    int LevelCount() const { return AvailableLevel(kLevelCount) + 1; }

    /// Null for an empty level.
    ARenderTexture* SubTexture(int level) const;
    /// False, and no change, for null, a level out of range, or another LOD texture.
    bool SubTexture(int level, AutoPtr<ARenderTexture> texture);
    /// Stores it at its own `LODValue` if that lies beyond the levels that are there, else right after them.
    bool AddSubTexture(const AutoPtr<ARenderTexture>& texture);

    /// Any thread. A level that was never used answers 0.
    void MarkUsed(int level, std::uint32_t frameStamp);
    std::uint32_t LastUsed(int level) const;

private:
    struct Level {
        AutoPtr<ARenderTexture> owner;
        std::atomic<ARenderTexture*> texture = nullptr;
        std::atomic<std::uint32_t> lastUsed = 0;
    };

    static bool IsLevel(int level) { return level >= 0 && level < kLevelCount; }

    const UString* mFileName;
    std::array<Level, kLevelCount> mLevels;
};

} // namespace QEL::Devices
