#pragma once

#include <qel/toolkit/Forward.h>

#include <span>
#include <vector>

namespace QEL::Graphics {

/// One product of a node, such as its plain render items or one style fragment's output: counted objects by level of
/// detail. A single object, the usual case, needs no allocation.
class CacheEntry {
public:
    /// Stands for every level when clearing, and for the finest one present when looking.
    static constexpr int kAnyLOD = -1;

    struct Slot {
        AutoPtr<ARefCounted> object;
        int lod = 0;
    };

    bool IsEmpty() const { return mLevels == 0; }
    bool Has(int lod) const { return lod >= 0 && lod < kLODCount && (mLevels >> lod & 1); }

    /// All objects, coarsest level first, and within a level in the order added.
    std::span<const Slot> Slots() const { return mOnly.object ? std::span(&mOnly, 1) : std::span(mSlots); }
    std::span<const Slot> Slots(int lod) const;

    /// `kFinestLOD` when the entry is empty.
    int FindHighestLOD() const;
    /// At equal distance the finer level wins. An empty entry answers `lod` itself.
    int FindClosestLOD(int lod) const;

    /// False for a null object or a level out of range.
    bool Add(ARefCounted* object, int lod);
    void ClearLODs(int lod);

    /// A temporary entry lasts for one visit of its node.
    bool IsTemporary() const { return mTemporary; }
    void IsTemporary(bool temporary) { mTemporary = temporary; }

private:
    Slot mOnly;
    /// Empty while `mOnly` is in use.
    std::vector<Slot> mSlots;
    /// Bit n is set when level n has objects.
    std::uint16_t mLevels = 0;
    bool mTemporary = false;
};

/// A view of one cache entry at one level. It follows additions, and lasts until its entry is dropped.
class CacheContainer {
public:
    CacheContainer() = default;
    CacheContainer(const UString* attributeID, const UString* keyID, CacheEntry& entry, int lod)
        : mAttributeID(attributeID), mKeyID(keyID), mEntry(&entry), mLOD(lod) {}

    /// False for the view that a failed lookup answers, which is empty and takes nothing.
    explicit operator bool() const { return mEntry != nullptr; }

    const UString* AttributeID() const { return mAttributeID; }
    const UString* KeyID() const { return mKeyID; }
    CacheEntry* Entry() const { return mEntry; }
    int LOD() const { return mLOD; }

    /// Good until the next addition.
    std::span<const CacheEntry::Slot> Slots() const {
        return mEntry ? mEntry->Slots(mLOD) : std::span<const CacheEntry::Slot>();
    }
    int Count() const { return static_cast<int>(Slots().size()); }
    /// Null out of range.
    ARefCounted* operator[](int index) const;

    bool Add(ARefCounted* object) { return mEntry && mEntry->Add(object, mLOD); }
    /// Drops the objects of this level.
    void Clear();

private:
    const UString* mAttributeID = nullptr;
    const UString* mKeyID = nullptr;
    CacheEntry* mEntry = nullptr;
    int mLOD = 0;
};

} // namespace QEL::Graphics
