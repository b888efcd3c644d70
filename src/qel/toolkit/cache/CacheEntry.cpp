#include <qel/toolkit/cache/CacheEntry.h>

#include <algorithm>
#include <bit>

namespace QEL::Graphics {

std::span<const CacheEntry::Slot> CacheEntry::Slots(int lod) const {
    if (!Has(lod)) return {};
    if (std::has_single_bit(mLevels)) return Slots();
    return std::ranges::equal_range(mSlots, lod, {}, &Slot::lod);
}

int CacheEntry::FindHighestLOD() const {
    return IsEmpty() ? kFinestLOD : static_cast<int>(std::bit_width(mLevels)) - 1;
}

int CacheEntry::FindClosestLOD(int lod) const {
    if (lod < 0) return FindHighestLOD();
    if (IsEmpty()) return lod;

    lod = std::min(lod, kFinestLOD);
    for (int distance = 0;; ++distance) {
        if (Has(lod + distance)) return lod + distance;
        if (Has(lod - distance)) return lod - distance;
    }
}

bool CacheEntry::Add(ARefCounted* object, int lod) {
    if (!object || lod < 0 || lod >= kLODCount) return false;

    if (IsEmpty()) {
        mOnly = {object, lod};
    } else {
        if (mOnly.object) mSlots.push_back(std::move(mOnly));
        mSlots.insert(std::ranges::upper_bound(mSlots, lod, {}, &Slot::lod), {object, lod});
    }
    mLevels |= 1 << lod;
    return true;
}

void CacheEntry::ClearLODs(int lod) {
    if (lod != kAnyLOD && !Has(lod)) return;

    const auto isCleared = [lod](const Slot& slot) { return lod == kAnyLOD || slot.lod == lod; };
    if (isCleared(mOnly)) mOnly = {};
    std::erase_if(mSlots, isCleared);
    mLevels = lod == kAnyLOD ? 0 : mLevels & ~(1 << lod);
}

ARefCounted* CacheContainer::operator[](int index) const {
    const auto slots = Slots();
    return index >= 0 && index < std::ssize(slots) ? slots[index].object.Get() : nullptr;
}

void CacheContainer::Clear() {
    if (mEntry) mEntry->ClearLODs(mLOD);
}

} // namespace QEL::Graphics
