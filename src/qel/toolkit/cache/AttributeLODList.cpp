#include <qel/toolkit/cache/AttributeLODList.h>

#include <qel/platform/devices/meshes/IRenderItem.h>
#include <qel/stylization/graph/StyleGraph.h>

namespace QEL::Graphics {

namespace {

const UString* KeyOrDefault(const UString* key) {
    return key ? key : AttributeLODList::UnstylizedID();
}

bool Matches(const UString* pattern, const UString* id) {
    return !pattern || pattern == id;
}

/// True when that left the entry empty.
bool ClearLevel(CacheEntry& entry, int lod) {
    if (lod != CacheEntry::kAnyLOD && !entry.Has(lod)) return false;
    entry.ClearLODs(lod);
    return entry.IsEmpty();
}

CacheContainer ViewAt(const UString* attribute, const UString* key, CacheEntry& entry, int lod) {
    return {attribute, KeyOrDefault(key), entry, lod < 0 ? entry.FindHighestLOD() : lod};
}

} // namespace

const CacheEntry* AttributeLODList::Find(const UString* attribute, const UString* key) const {
    key = KeyOrDefault(key);
    if (attribute == BaseDataID() && key == UnstylizedID()) return &mBase;

    for (const KeyedEntry& keyed : mKeyed)
        if (keyed.attribute == attribute && keyed.key == key) return &keyed.entry;
    return nullptr;
}

CacheEntry* AttributeLODList::Find(const UString* attribute, const UString* key) {
    return const_cast<CacheEntry*>(std::as_const(*this).Find(attribute, key));
}

CacheEntry& AttributeLODList::FindOrAdd(const UString* attribute, const UString* key) {
    if (CacheEntry* entry = Find(attribute, key)) return *entry;

    const auto last = std::next(mKeyed.before_begin(), std::distance(mKeyed.begin(), mKeyed.end()));
    return mKeyed.insert_after(last, KeyedEntry{attribute, KeyOrDefault(key)})->entry;
}

bool AttributeLODList::AddCache(const UString* attribute, const UString* key, ARefCounted* object, int lod,
                                bool temporary) {
    if (!object || lod < 0 || lod >= kLODCount) return false;

    CacheEntry& entry = FindOrAdd(attribute, key);
    if (temporary) entry.IsTemporary(true);
    return entry.Add(object, lod);
}

bool AttributeLODList::IsValid(const UString* attribute, const UString* key, int lod) const {
    const CacheEntry* entry = Find(attribute, key);
    return entry && (lod < 0 ? !entry->IsEmpty() : entry->Has(lod));
}

CacheContainer AttributeLODList::GetCacheContainer(const UString* attribute, const UString* key, int lod) {
    CacheEntry* entry = Find(attribute, key);
    if (!entry || (lod >= 0 && !entry->Has(lod))) return {};
    return ViewAt(attribute, key, *entry, lod);
}

CacheContainer AttributeLODList::GetClosestCacheContainer(const UString* attribute, const UString* key, int lod) {
    CacheEntry* entry = Find(attribute, key);
    return entry ? ViewAt(attribute, key, *entry, entry->FindClosestLOD(lod)) : CacheContainer();
}

CacheContainer AttributeLODList::AddCacheContainer(const UString* attribute, const UString* key, int lod) {
    return ViewAt(attribute, key, FindOrAdd(attribute, key), lod);
}

void AttributeLODList::ForEachRenderItem(FunctionRef<void(IRenderItem&)> visit) const {
    const auto visitEntry = [&](const CacheEntry& entry) {
        for (const CacheEntry::Slot& slot : entry.Slots())
            if (auto* item = InterfaceCast<IRenderItem>(slot.object.Get())) visit(*item);
    };

    visitEntry(mBase);
    for (const KeyedEntry& keyed : mKeyed)
        visitEntry(keyed.entry);
}

void AttributeLODList::ClearAll() {
    mKeyed.clear();
    mBase = {};
}

void AttributeLODList::ClearTemporary() {
    // The base entry keeps its storage: a node that fills it at every visit then allocates only once.
    if (mBase.IsTemporary()) mBase.ClearLODs(kAnyLOD);
    mBase.IsTemporary(false);
    if (!mKeyed.empty()) mKeyed.remove_if([](const KeyedEntry& keyed) { return keyed.entry.IsTemporary(); });
}

void AttributeLODList::ClearIDs(const UString* attribute, const UString* key, int lod) {
    if (Matches(attribute, BaseDataID()) && Matches(key, UnstylizedID()) && ClearLevel(mBase, lod))
        mBase.IsTemporary(false);

    mKeyed.remove_if([&](KeyedEntry& keyed) {
        return Matches(attribute, keyed.attribute) && Matches(key, keyed.key) && ClearLevel(keyed.entry, lod);
    });
}

void AttributeLODList::InvalidateInputData(const UString* attribute, const UString* key, int lod) {
    ClearIDs(attribute, key, attribute && key ? lod : kAnyLOD);
}

void AttributeLODList::InvalidateStyleFragment(const StyleFragment* fragment) {
    if (!fragment) return;

    for (const UString* key : fragment->DependentOutputs())
        ClearIDs(nullptr, key, kAnyLOD);
}

void AttributeLODList::InvalidateAllStylizedData(const FragmentGraph* graph) {
    if (!graph) return;

    for (const auto& member : graph->GetFragments()) {
        InvalidateStyleFragment(InterfaceCast<StyleFragment>(member.Get()));
        InvalidateAllStylizedData(InterfaceCast<FragmentGraph>(member.Get()));
    }
}

} // namespace QEL::Graphics
