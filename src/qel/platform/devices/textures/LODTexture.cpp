/*
 * Keeps a row of slots for levels of detail, published through atomic pointers so that drawing
 * threads read them without a lock. AvailableLevel does the searching, and LevelCount, Storage and
 * AddSubTexture rest on it.
 */
#include <qel/platform/devices/textures/LODTexture.h>

#include <algorithm>

namespace QEL::Devices {

LODTexture::LODTexture(AVirtualDevice* device, const UString* fileName) : Identified(device), mFileName(fileName) {}

const TextureStorage* LODTexture::Storage() const {
    const ARenderTexture* finest = SubTexture(LevelCount() - 1);
    return finest ? finest->Storage() : nullptr;
}

// With levels 2 and 5 filled, asking for 3 or for 6 gives 5. Asking for kLevelCount skips the
// first loop and so finds the finest, which LevelCount relies on.
int LODTexture::AvailableLevel(int level) const {
    for (int finer = std::max(level, 0); finer < kLevelCount; ++finer)
        if (SubTexture(finer)) return finer;
    for (int coarser = kLevelCount - 1; coarser >= 0; --coarser)
        if (SubTexture(coarser)) return coarser;
    return kNoLevel;
}

ARenderTexture* LODTexture::SubTexture(int level) const {
    return IsLevel(level) ? mLevels[level].texture.load(std::memory_order_acquire) : nullptr;
}

bool LODTexture::SubTexture(int level, AutoPtr<ARenderTexture> texture) {
    if (!IsLevel(level) || !texture || InterfaceCast<LODTexture>(texture)) return false;

    // Stored before the move, which empties `texture`; the release lets a reader that sees the
    // pointer see the finished texture too.
    mLevels[level].texture.store(texture.Get(), std::memory_order_release);
    mLevels[level].owner = std::move(texture);
    return true;
}

// With level 5 the finest, a texture of LODValue 9 goes to 9 and one of LODValue 3 to 6. Once
// level 15 is filled the answer is false.
bool LODTexture::AddSubTexture(const AutoPtr<ARenderTexture>& texture) {
    return texture && SubTexture(std::max(LevelCount(), texture->LODValue()), texture);
}

void LODTexture::MarkUsed(int level, std::uint32_t frameStamp) {
    // Tested first, so that the threads of a walk do not fight over the cache line.
    if (IsLevel(level) && LastUsed(level) != frameStamp)
        mLevels[level].lastUsed.store(frameStamp, std::memory_order_relaxed);
}

std::uint32_t LODTexture::LastUsed(int level) const {
    return IsLevel(level) ? mLevels[level].lastUsed.load(std::memory_order_relaxed) : 0;
}

} // namespace QEL::Devices
