/*
 * Keeps a node's edge tables from one run to the next and remembers which cache items it put
 * there. A run asks TableFor for the meshes it needs and then calls DropUnused with its level,
 * which reads the marks those requests left and clears them for the next run.
 */
#include <qel/edges/table/EdgeContainer.h>

#include <qel/platform/objects/support/Containers.h>
#include <qel/toolkit/cache/AttributeLODList.h>

#include <algorithm>

namespace QEL::Graphics {

TempEdge& EdgeContainer::TableFor(const SimpleMesh& mesh, int lod) {
    const auto found =
        std::ranges::find_if(mTables, [&](const Table& table) { return table.edges->Mesh().IsBuiltFrom(mesh); });
    Table& table = found != mTables.end() ? *found : mTables.emplace_back(Table{std::make_unique<TempEdge>(mesh)});

    // A table wanted at two levels counts for the one that asked last, so only that level's run
    // can drop it.
    table.lod = lod;
    table.used = true;
    return *table.edges;
}

void EdgeContainer::DropUnused(int lod) {
    std::erase_if(mTables, [lod](const Table& table) { return table.lod == lod && !table.used; });
    for (Table& table : mTables)
        table.used = false;
}

void EdgeContainer::Publish(AttributeLODList& cache, const UString* dataType, ARefCounted* item) {
    cache.AddCache(dataType, AttributeLODList::UnstylizedID(), item, kFinestLOD);
    mPublished.emplace_back(dataType, item);
}

void EdgeContainer::Withdraw(AttributeLODList& cache, const UString* dataType) {
    if (CacheContainer data = cache.GetCacheContainer(dataType, AttributeLODList::UnstylizedID(), kFinestLOD)) {
        // Copied because Clear empties the container before the items of others are put back.
        const std::vector<CacheEntry::Slot> slots(data.Slots().begin(), data.Slots().end());
        data.Clear();
        for (const CacheEntry::Slot& slot : slots)
            if (!Contains(mPublished, Publication(dataType, slot.object))) data.Add(slot.object.Get());
    }
    std::erase_if(mPublished, [dataType](const Publication& entry) { return entry.first == dataType; });
}

} // namespace QEL::Graphics
