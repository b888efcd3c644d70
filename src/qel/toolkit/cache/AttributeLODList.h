#pragma once

#include <qel/platform/objects/support/FunctionRef.h>
#include <qel/toolkit/cache/CacheEntry.h>

#include <forward_list>

namespace QEL::Graphics {

/// What has been made from one node, by attribute id (the input), key id (the product) and level of detail.
///
/// A null key means "Unstylized" when looking or adding, and any key when clearing. The list has no lock: it belongs
/// to the thread that visits or changes its node.
class AttributeLODList {
public:
    static constexpr int kAnyLOD = CacheEntry::kAnyLOD;

    /// The attribute that is the node's own geometry.
    static const UString* BaseDataID() { return "BaseData"_id; }
    /// The key of what the node realized.
    static const UString* UnstylizedID() { return "Unstylized"_id; }
    /// The key of the items that earlier agents of a visit hand to the style graph.
    static const UString* AttachedDataID() { return "Attached"_id; }

    /// `temporary` marks the whole entry. False, and nothing changes, for a null object or a level out of range.
    bool AddCache(const UString* attribute, const UString* key, ARefCounted* object, int lod, bool temporary = false);

    /// Whether anything is cached at that level.
    bool IsValid(const UString* attribute, const UString* key, int lod) const;

    /// The view at exactly that level; a false one when nothing is cached there.
    CacheContainer GetCacheContainer(const UString* attribute, const UString* key, int lod);
    /// The view at the nearest level that has objects; a false one when there is no such entry.
    CacheContainer GetClosestCacheContainer(const UString* attribute, const UString* key, int lod);
    /// A view to add through. Makes the entry if need be.
    CacheContainer AddCacheContainer(const UString* attribute, const UString* key, int lod);

    /// Every cached render item, of all entries and levels. The visitor must not change the list.
    void ForEachRenderItem(FunctionRef<void(IRenderItem&)> visit) const;

    void ClearAll();
    void ClearTemporary();
    /// Clears a level of the matching entries, and drops those that this leaves empty. A null id matches any.
    void ClearIDs(const UString* attribute, const UString* key, int lod);
    /// As `ClearIDs`, except that a null id also means every level.
    void InvalidateInputData(const UString* attribute, const UString* key, int lod = kAnyLOD);

    /// Drops what the fragment made, and all that was made from that. Null does nothing.
    void InvalidateStyleFragment(const StyleFragment* fragment);
    /// The same for every style fragment of the graph and of the graphs nested in it. Null does nothing.
    void InvalidateAllStylizedData(const FragmentGraph* graph);

private:
    struct KeyedEntry {
        const UString* attribute;
        const UString* key;
        CacheEntry entry;
    };

    const CacheEntry* Find(const UString* attribute, const UString* key) const;
    CacheEntry* Find(const UString* attribute, const UString* key);
    CacheEntry& FindOrAdd(const UString* attribute, const UString* key);

    /// ("BaseData", "Unstylized"), which is all that most nodes ever have.
    CacheEntry mBase;
    /// In the order made. A list, so that views survive the making of other entries.
    std::forward_list<KeyedEntry> mKeyed;
};

} // namespace QEL::Graphics
