#pragma once

#include <qel/toolkit/Forward.h>

#include <span>
#include <vector>

namespace QEL::Graphics {

/// One list of a node's cache, such as its plain render items or one style fragment's output: counted objects by
/// level of detail. The list holds one reference of each object.
///
/// It grows through forms as its data needs them, so that the usual single object costs no allocation:
/// - one object (form 0);
/// - several objects at one level (`kSeveral`);
/// - one object at each of several levels (`kPerLevel`), slot i holding the i-th level present, coarsest first;
/// - a list of objects at each of several levels (`kListsPerLevel`), slotted the same way.
///
/// A list in a per-level form keeps that form when clearing empties it; only `ClearAll` returns it to form 0.
class CacheEntry {
public:
    /// Stands for every level when clearing, and for the finest one present when looking.
    static constexpr int kAnyLOD = -1;

    /// The form flags. `kKeyed` is the form of a whole cache that holds keyed lists (`AttributeLODList`).
    enum EForm : std::uint16_t {
        kOneObject = 0,
        kSeveral = 0x2,
        kPerLevel = 0x4,
        kListsPerLevel = kSeveral | kPerLevel,
        kKeyed = 0x10,
        /// Not a form: the list lasts for one visit of its node.
        kTemporary = 0x100,
    };

    struct Slot {
        AutoPtr<ARefCounted> object;
        int lod = 0;
    };

    CacheEntry() = default;
    CacheEntry(CacheEntry&&) = default;
    CacheEntry& operator=(CacheEntry&&) = default;

    /// The form, with `kTemporary` if the list carries that mark.
    std::uint16_t FormFlags() const { return mForm; }
    bool IsPerLevel() const { return (mForm & kPerLevel) != 0; }
    /// Objects in form 0 and `kSeveral`, levels present in the per-level forms.
    int Count() const;
    /// An emptied per-level list is empty too.
    bool IsEmpty() const { return Count() == 0; }
    /// Whether the list has objects at the level.
    bool Has(int lod) const;
    /// Whether the level field names the level: its bit in the per-level forms, otherwise the list's one level, which
    /// is 0 for an empty list. Lookups of a level go by this.
    bool NamesLOD(int lod) const;
    /// The list's one level (0 when it is empty), or in the per-level forms the mask of the levels present.
    int LODField() const { return mLOD; }

    /// The objects of one level, in the order added. Empty when the level has none.
    std::span<const Slot> Slots(int lod) const;
    /// `Slots(FindClosestLOD(lod))`: in line for a list of one object, which a node's list nearly always is.
    std::span<const Slot> ClosestSlots(int lod) const {
        if ((mForm & kListsPerLevel) != kOneObject) return Slots(FindClosestLOD(lod));
        const bool has = mOnly.object && mLOD < kLODCount;
        return has ? std::span(&mOnly, 1) : std::span<const Slot>();
    }
    /// Storage order, for walks over everything: the objects of level slot `index`; in form 0 and `kSeveral` slot 0
    /// holds all objects.
    int SlotCount() const;
    std::span<const Slot> SlotAt(int index) const;

    /// The slot of a level in the per-level forms: the number of levels present below it.
    int FindIndex(int lod) const;
    /// The finest level present; `kFinestLOD` when there is none.
    int FindHighestLOD() const;
    /// The level present that is nearest to `lod`; at equal distance the finer one. A list that is not per level
    /// answers its one level; an emptied per-level list answers `lod` itself (the finest level for a negative one).
    int FindClosestLOD(int lod) const;

    /// False, and nothing changes, for a null object or a level out of range. Changes the form when needed.
    bool Add(ARefCounted* object, int lod);

    /// Releases everything, and returns to the empty form 0 without the temporary mark.
    void ClearAll();
    /// Releases the objects of a level (every level for `kAnyLOD`). Answers whether the list still counts as holding
    /// data: a per-level list always does, whatever is left, so that it stays where it is kept; any other list does
    /// not once the level was its own, and is then cleared whole.
    bool ClearLODs(int lod);

    /// Whether the list is in form 0, not temporary, and holds just `object` at `lod`: what clearing it and adding the
    /// object would leave.
    bool HoldsOnly(const ARefCounted* object, int lod) const {
        return object && mForm == kOneObject && mOnly.object.Get() == object && mOnly.lod == lod && mLOD == lod;
    }

    /// A temporary list lasts for one visit of its node.
    bool IsTemporary() const { return (mForm & kTemporary) != 0; }
    void IsTemporary(bool temporary);

    /// Exchanges the whole contents, form and mark included.
    void Swap(CacheEntry& other) noexcept;

    /// The form changes that `Add` makes. Each leaves every object where lookups find it.
    /// From one object to an array of it: `kSeveral` when the next object has the same level, else `kPerLevel`.
    void ConvertItemToItems(bool sameLOD);
    /// From `kPerLevel` to `kListsPerLevel`: each object into a list of its own.
    void ConvertLODsToLists();
    /// From `kSeveral` to `kListsPerLevel`: all objects into one list at their level.
    void ConvertItemsToLists();

private:
    std::uint16_t Form() const { return mForm & kListsPerLevel; }
    void SetForm(std::uint16_t form) { mForm = static_cast<std::uint16_t>((mForm & kTemporary) | form); }

    /// Form 0.
    Slot mOnly;
    /// `kSeveral` and `kPerLevel`.
    std::vector<Slot> mObjects;
    /// `kListsPerLevel`.
    std::vector<std::vector<Slot>> mLists;
    /// The one level in form 0 and `kSeveral`; in the per-level forms bit n is set when level n has objects.
    std::uint16_t mLOD = 0;
    std::uint16_t mForm = kOneObject;
};

/// A view of one cache list at one level. It follows additions, and lasts until its list is dropped.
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

    /// The objects at exactly the view's level. Good until the next addition.
    std::span<const CacheEntry::Slot> Slots() const {
        return mEntry ? mEntry->Slots(mLOD) : std::span<const CacheEntry::Slot>();
    }
    /// Whether the list has objects at exactly the view's level.
    bool HoldsObjects() const { return !Slots().empty(); }

    /// What the list holds for the view: a per-level list its objects at the view's level, any other list all of its
    /// objects, whatever the level of the view. `Slots` is what a caller that needs one level asks.
    int Count() const;
    /// Object `index` of those that `Count` counts; null out of range.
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
