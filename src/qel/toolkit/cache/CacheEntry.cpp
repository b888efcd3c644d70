/*
 * Stores counted objects by level of detail in a representation that widens only when an addition
 * does not fit the current one. `Add` drives the conversions and repeats itself on the new form,
 * while lookups dispatch on the form and reach level slots through `FindIndex`. In the per-level
 * forms the mask in `mLOD` and the slot vector must change together, since the number of set bits
 * is the number of slots. The container functions at the end are a view that reads and clears one
 * entry.
 */
#include <qel/toolkit/cache/CacheEntry.h>

#include <algorithm>
#include <bit>

namespace QEL::Graphics {

namespace {

bool IsLevel(int lod) {
    return lod >= 0 && lod < kLODCount;
}

std::uint16_t BitOf(int lod) {
    return static_cast<std::uint16_t>(1u << lod);
}

} // namespace

int CacheEntry::Count() const {
    switch (Form()) {
    case kOneObject: return mOnly.object ? 1 : 0;
    case kListsPerLevel: return static_cast<int>(mLists.size());
    default: return static_cast<int>(mObjects.size());
    }
}

bool CacheEntry::Has(int lod) const {
    if (!IsLevel(lod)) return false;
    // An empty list in form 0 has `mLOD` 0, so without the count it would seem to hold level 0.
    return IsPerLevel() ? (mLOD & BitOf(lod)) != 0 : Count() > 0 && mLOD == lod;
}

bool CacheEntry::NamesLOD(int lod) const {
    if (!IsLevel(lod)) return false;
    return IsPerLevel() ? (mLOD & BitOf(lod)) != 0 : mLOD == lod;
}

std::span<const CacheEntry::Slot> CacheEntry::Slots(int lod) const {
    if (!Has(lod)) return {};
    switch (Form()) {
    case kPerLevel: return std::span(&mObjects[FindIndex(lod)], 1);
    case kListsPerLevel: return mLists[FindIndex(lod)];
    default: return SlotAt(0);
    }
}

int CacheEntry::SlotCount() const {
    return IsPerLevel() ? Count() : std::min(Count(), 1);
}

std::span<const CacheEntry::Slot> CacheEntry::SlotAt(int index) const {
    if (index < 0 || index >= SlotCount()) return {};
    switch (Form()) {
    case kOneObject: return std::span(&mOnly, 1);
    case kSeveral: return mObjects;
    case kPerLevel: return std::span(&mObjects[index], 1);
    default: return mLists[index];
    }
}

int CacheEntry::FindIndex(int lod) const {
    // With levels 0 and 2 present (mask 0b101), level 2 keeps the bits under 0b100, which leaves
    // 0b001 and gives slot 1. An absent level 1 also gives 1, the place where its slot has to be
    // inserted.
    return std::popcount(static_cast<unsigned>(mLOD & (BitOf(std::clamp(lod, 0, kLODCount)) - 1u)));
}

int CacheEntry::FindHighestLOD() const {
    if (!IsPerLevel()) return Count() > 0 ? mLOD : kFinestLOD;
    return mLOD == 0 ? kFinestLOD : static_cast<int>(std::bit_width(mLOD)) - 1;
}

int CacheEntry::FindClosestLOD(int lod) const {
    if (!IsPerLevel()) return mLOD;
    // The search below would never end on an empty mask.
    if (mLOD == 0) return lod >= 0 ? lod : kFinestLOD;
    if (lod < 0) return FindHighestLOD();

    // Every level present lies below a level beyond the finest, and the finest of them is the nearest.
    const int from = std::min(lod, kFinestLOD);
    // The mask is not zero here, so some distance hits, and `Has` rejects steps out of range.
    // Trying the finer side first settles ties: mask 0b101 asked for level 1 answers 2, not 0.
    for (int distance = 0;; ++distance) {
        if (Has(from + distance)) return from + distance;
        if (Has(from - distance)) return from - distance;
    }
}

// A conversion always leads to a form that takes the object, so the call repeats at most once.
bool CacheEntry::Add(ARefCounted* object, int lod) {
    if (!object || !IsLevel(lod)) return false;

    switch (Form()) {
    case kOneObject:
        if (!mOnly.object) {
            mOnly = {object, lod};
            mLOD = static_cast<std::uint16_t>(lod);
            return true;
        }
        // The levels are compared while `mLOD` is still a level number; the conversion may turn it
        // into a mask.
        ConvertItemToItems(mLOD == lod);
        return Add(object, lod);

    case kSeveral:
        if (mLOD == lod) {
            mObjects.push_back({object, lod});
            return true;
        }
        ConvertItemsToLists();
        return Add(object, lod);

    case kPerLevel:
        if (Has(lod)) {
            ConvertLODsToLists();
            return Add(object, lod);
        }
        mObjects.insert(mObjects.begin() + FindIndex(lod), {object, lod});
        mLOD |= BitOf(lod);
        return true;

    default:
        if (!Has(lod)) {
            mLists.insert(mLists.begin() + FindIndex(lod), std::vector<Slot>());
            mLOD |= BitOf(lod);
        }
        // The index is the same before and after the level's own bit is set, because only lower
        // bits count.
        mLists[FindIndex(lod)].push_back({object, lod});
        return true;
    }
}

void CacheEntry::ClearAll() {
    // From the last, as the objects were added.
    while (!mLists.empty())
        mLists.pop_back();
    while (!mObjects.empty())
        mObjects.pop_back();
    mOnly = {};
    mLOD = 0;
    mForm = kOneObject;
}

bool CacheEntry::ClearLODs(int lod) {
    if (lod == kAnyLOD) {
        ClearAll();
        return false;
    }

    if (!IsPerLevel()) {
        // An empty form 0 list names level 0, so clearing level 0 answers false and any other
        // level answers true.
        if (mLOD != lod) return true;
        ClearAll();
        return false;
    }

    if (Has(lod)) {
        const int index = FindIndex(lod);
        if (Form() == kPerLevel)
            mObjects.erase(mObjects.begin() + index);
        else
            mLists.erase(mLists.begin() + index);
        // A bit left behind would shift the index of every finer level by one.
        mLOD &= static_cast<std::uint16_t>(~BitOf(lod));
    }
    return true;
}

void CacheEntry::IsTemporary(bool temporary) {
    mForm = static_cast<std::uint16_t>(temporary ? mForm | kTemporary : mForm & ~kTemporary);
}

void CacheEntry::Swap(CacheEntry& other) noexcept {
    std::swap(mOnly, other.mOnly);
    mObjects.swap(other.mObjects);
    mLists.swap(other.mLists);
    std::swap(mLOD, other.mLOD);
    std::swap(mForm, other.mForm);
}

void CacheEntry::ConvertItemToItems(bool sameLOD) {
    if (Form() != kOneObject || !mOnly.object) return;

    mObjects.reserve(2);
    mObjects.push_back(std::exchange(mOnly, {}));
    if (sameLOD) {
        SetForm(kSeveral);
    } else {
        // The level number becomes a mask: level 2 turns into 0b100.
        mLOD = BitOf(mLOD);
        SetForm(kPerLevel);
    }
}

void CacheEntry::ConvertLODsToLists() {
    if (Form() != kPerLevel) return;

    mLists.reserve(mObjects.size());
    // The objects already lie in level order, so the new lists match the mask, which stays as it
    // is.
    for (Slot& slot : mObjects)
        mLists.emplace_back().push_back(std::move(slot));
    mObjects.clear();
    SetForm(kListsPerLevel);
}

void CacheEntry::ConvertItemsToLists() {
    if (Form() != kSeveral) return;

    mLists.push_back(std::exchange(mObjects, {}));
    mLOD = BitOf(mLOD);
    SetForm(kListsPerLevel);
}

namespace {

std::span<const CacheEntry::Slot> ObjectsOfView(const CacheEntry* entry, int lod) {
    if (!entry) return {};
    return entry->IsPerLevel() ? entry->Slots(lod) : entry->SlotAt(0);
}

} // namespace

int CacheContainer::Count() const {
    return static_cast<int>(ObjectsOfView(mEntry, mLOD).size());
}

ARefCounted* CacheContainer::operator[](int index) const {
    const auto objects = ObjectsOfView(mEntry, mLOD);
    return index >= 0 && index < std::ssize(objects) ? objects[index].object.Get() : nullptr;
}

void CacheContainer::Clear() {
    // A list that is not per level and has another level keeps its objects, although `Count`
    // includes them for this view.
    if (mEntry) mEntry->ClearLODs(mLOD);
}

} // namespace QEL::Graphics
