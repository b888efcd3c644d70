/*
 * Stores and finds the results made from one node, in a compact or a keyed form. A lookup turns a
 * pair of ids into a position and the position into a list, so callers need not know the form.
 * Creating a list for other ids switches the form, and the old data is then reached through a
 * keyed entry that points back at `mTop`. Invalidating a fragment or a graph comes down to
 * `ClearIDs` on the affected keys. A position is good only until lists are added or dropped, since
 * both can renumber them.
 */
#include <qel/toolkit/cache/AttributeLODList.h>

#include <qel/platform/devices/meshes/IRenderItem.h>
#include <qel/platform/objects/support/CodePlacement.h>
#include <qel/stylization/graph/StyleGraph.h>

namespace QEL::Graphics {

namespace {

const UString* KeyOrDefault(const UString* key) {
    return key ? key : AttributeLODList::UnstylizedID();
}

// Ids are compared by address, so equal text at two addresses would count as two different ids.
bool Matches(const UString* pattern, const UString* id) {
    return !pattern || pattern == id;
}

// Expects a key that has been through `KeyOrDefault`; a null one would not count as the base.
bool IsBase(const UString* attribute, const UString* key) {
    return attribute == AttributeLODList::BaseDataID() && key == AttributeLODList::UnstylizedID();
}

} // namespace

// In the compact form the base pair is found even while `mTop` is empty. In the keyed form the
// result is one more than the index, so the entry at index 2 is position 3, and 0 is never
// returned.
int AttributeLODList::Find(const UString* attribute, const UString* key) const {
    key = KeyOrDefault(key);
    if (!mKeyed) return IsBase(attribute, key) ? 0 : kNotFound;

    for (std::size_t index = 0; index < mEntries.size(); ++index)
        if (mEntries[index]->attribute == attribute && mEntries[index]->key == key) return static_cast<int>(index) + 1;
    return kNotFound;
}

// `list` points into the entry itself, so the entry must stay at one address. Being on the heap,
// it does so even when the vector grows or is swapped.
std::unique_ptr<AttributeLODList::KeyedEntry> AttributeLODList::NewEntry(const UString* attribute, const UString* key) {
    auto entry = std::make_unique<KeyedEntry>();
    entry->attribute = attribute;
    entry->key = KeyOrDefault(key);
    entry->list = &entry->storage;
    return entry;
}

// An entry's own storage dies with it, but `mTop` outlives the entry and would go on holding its
// objects.
void AttributeLODList::Release(KeyedEntry& entry) {
    if (entry.list == &mTop) mTop.ClearAll();
}

// A compact cache with data that is asked to create a second pair turns its data into position 1
// and returns 2; an empty one returns 1.
int AttributeLODList::FindIndex(const UString* attribute, const UString* key, bool create) {
    if (const int position = Find(attribute, key); position != kNotFound || !create) return position;

    ConvertToStylized();
    mEntries.push_back(NewEntry(attribute, key));
    return static_cast<int>(mEntries.size());
}

CacheEntry* AttributeLODList::ListAt(int position) {
    return const_cast<CacheEntry*>(std::as_const(*this).ListAt(position));
}

const CacheEntry* AttributeLODList::ListAt(int position) const {
    if (position == 0) return mKeyed ? nullptr : &mTop;
    if (!mKeyed || position < 1 || position > std::ssize(mEntries)) return nullptr;
    return mEntries[position - 1]->list;
}

// In the compact form index 1 gives null, which ends a walk after the single list.
const CacheEntry* AttributeLODList::StoredList(int index) const {
    return ListAt(mKeyed ? index + 1 : index);
}

CacheContainer AttributeLODList::ViewAt(const UString* attribute, const UString* key, int position, int lod) {
    CacheEntry* list = ListAt(position);
    return list ? CacheContainer(attribute, KeyOrDefault(key), *list, lod) : CacheContainer();
}

void AttributeLODList::ConvertToStylized() {
    if (mKeyed) return;

    // The data stays where it is, so that views of it last; the first keyed list refers to it.
    mEntries.clear();
    if (mTop.Count() >= 1) {
        mEntries.push_back(NewEntry(BaseDataID(), UnstylizedID()));
        mEntries.back()->list = &mTop;
    } else {
        mTop.ClearAll();
    }
    mKeyed = true;
}

void AttributeLODList::Swap(AttributeLODList& other) noexcept {
    mTop.Swap(other.mTop);
    std::swap(mKeyed, other.mKeyed);
    // Entries keep their addresses here, so pointers to their own storage stay right; only those
    // to a `mTop` need redirecting.
    mEntries.swap(other.mEntries);

    // Each side's first keyed list may still name the other side's compact storage.
    for (const auto& entry : mEntries)
        if (entry->list == &other.mTop) entry->list = &mTop;
    for (const auto& entry : other.mEntries)
        if (entry->list == &mTop) entry->list = &other.mTop;
}

bool AttributeLODList::AddCache(const UString* attribute, const UString* key, ARefCounted* object, int lod,
                                bool temporary) {
    // Checked first: a refused object must not leave an entry, nor mark one temporary.
    if (!object || lod < 0 || lod >= kLODCount) return false;

    // With `create` set the position always names a list, so the pointer is not null.
    CacheEntry& list = *ListAt(FindIndex(attribute, key, true));
    // Passing false does not take the mark away, so one temporary object marks what is added
    // beside it as well.
    if (temporary) list.IsTemporary(true);
    return list.Add(object, lod);
}

bool AttributeLODList::IsValid(const UString* attribute, const UString* key, int lod) const {
    const CacheEntry* list = ListAt(Find(attribute, key));
    if (!list || list->IsEmpty()) return false;
    return lod < 0 || list->Has(lod);
}

CacheContainer AttributeLODList::GetCacheContainer(const UString* attribute, const UString* key, int lod) {
    const int position = Find(attribute, key);
    const CacheEntry* list = ListAt(position);
    if (!list || (lod >= 0 && !list->NamesLOD(lod))) return {};
    if (lod < 0) lod = list->IsPerLevel() ? list->FindHighestLOD() : list->LODField();
    return ViewAt(attribute, key, position, lod);
}

CacheContainer AttributeLODList::GetClosestCacheContainer(const UString* attribute, const UString* key, int lod) {
    const int position = Find(attribute, key);
    const CacheEntry* list = ListAt(position);
    return list ? ViewAt(attribute, key, position, list->FindClosestLOD(lod)) : CacheContainer();
}

QEL_PICK_ROAD std::span<const CacheEntry::Slot> AttributeLODList::ClosestSlots(const UString* attribute,
                                                                               const UString* key, int lod) const {
    // The compact form first, which is what the walk meets in nearly every node.
    const CacheEntry* list =
        !mKeyed ? (IsBase(attribute, KeyOrDefault(key)) ? &mTop : nullptr) : ListAt(Find(attribute, key));
    return list ? list->ClosestSlots(lod) : std::span<const CacheEntry::Slot>();
}

CacheContainer AttributeLODList::AddCacheContainer(const UString* attribute, const UString* key, int lod) {
    const int position = FindIndex(attribute, key, true);
    return ViewAt(attribute, key, position, lod < 0 ? ListAt(position)->FindHighestLOD() : lod);
}

// The loops have no initial step because they resume from the members. `mObject` rests on the
// object last returned, and -1 makes the next increment start at 0. At the end `mEntry` stays past
// the last list, so further calls return null again.
IRenderItem* CachedItemIterator::MoveNext() {
    for (; const CacheEntry* list = mCache->StoredList(mEntry); ++mEntry, mSlot = 0, mObject = -1) {
        for (; mSlot < list->SlotCount(); ++mSlot, mObject = -1) {
            const std::span<const CacheEntry::Slot> objects = list->SlotAt(mSlot);
            while (++mObject < std::ssize(objects))
                if (auto* item = InterfaceCast<IRenderItem>(objects[mObject].object.Get())) return item;
        }
    }
    return nullptr;
}

void AttributeLODList::ForEachRenderItem(FunctionRef<void(IRenderItem&)> visit) const {
    CachedItemIterator items(*this);
    while (IRenderItem* item = items.MoveNext())
        visit(*item);
}

void AttributeLODList::ClearAll() {
    // From the last, as the lists were made.
    while (!mEntries.empty())
        mEntries.pop_back();
    mTop.ClearAll();
    mKeyed = false;
}

QEL_PICK_ROAD void AttributeLODList::ClearTemporary() {
    if (!mKeyed) {
        if (mTop.IsTemporary()) mTop.ClearAll();
        return;
    }
    std::erase_if(mEntries, [&](const auto& keyed) {
        if (!keyed->list->IsTemporary()) return false;
        Release(*keyed);
        return true;
    });
}

void AttributeLODList::ClearIDs(const UString* attribute, const UString* key, int lod) {
    if (!mKeyed) {
        if (Matches(attribute, BaseDataID()) && Matches(key, UnstylizedID())) mTop.ClearLODs(lod);
        return;
    }

    std::erase_if(mEntries, [&](const auto& keyed) {
        if (!Matches(attribute, keyed->attribute) || !Matches(key, keyed->key)) return false;
        // For `kAnyLOD` the entry is dropped whole without asking the list. For one level,
        // `ClearLODs` answers whether the list still counts as holding data, and if so the entry
        // stays.
        if (lod != kAnyLOD && keyed->list->ClearLODs(lod)) return false;
        Release(*keyed);
        return true;
    });
    // Resets `mKeyed`, so that base data added next goes straight into `mTop` again.
    if (mEntries.empty()) ClearAll();
}

// With both ids and level 5 only that level goes; with a null key, level 5 is ignored and the
// attribute's lists go entirely.
void AttributeLODList::InvalidateInputData(const UString* attribute, const UString* key, int lod) {
    ClearIDs(attribute, key, attribute && key ? lod : kAnyLOD);
}

void AttributeLODList::InvalidateStyleFragment(const StyleFragment* fragment) {
    if (!fragment) return;

    // The null attribute matches every input, so an output is dropped whatever it was made from.
    for (const UString* key : fragment->DependentOutputs())
        ClearIDs(nullptr, key, kAnyLOD);
}

void AttributeLODList::InvalidateAllStylizedData(const FragmentGraph* graph) {
    if (!graph) return;

    // Each member is tried as both a fragment and a graph. The cast that does not fit gives null,
    // which both functions ignore.
    for (const auto& member : graph->GetFragments()) {
        InvalidateStyleFragment(InterfaceCast<StyleFragment>(member.Get()));
        InvalidateAllStylizedData(InterfaceCast<FragmentGraph>(member.Get()));
    }
}

} // namespace QEL::Graphics
