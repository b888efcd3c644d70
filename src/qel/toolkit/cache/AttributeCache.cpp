#include <qel/toolkit/cache/AttributeCache.h>

#include <qel/platform/objects/support/Containers.h>
#include <qel/platform/objects/support/ScopeGuard.h>
#include <qel/platform/objects/threads/ThreadSlot.h>

#include <algorithm>
#include <mutex>

// Lock order. `Add` and `Remove` take one shard's lock and call nothing while they hold it. Only the walk holds a
// shard's lock while other code runs: a result it drops may destroy nodes, whose caches then leave (or join) their own
// shards, so the walking thread may take a second shard's lock while it holds the first. Every thread that holds two
// shard locks therefore holds the walk lock as well, and there is one such thread at a time; every other thread holds
// at most one shard lock and waits for no lock while it does. No thread can wait for a lock held by a thread that waits
// for it in turn, so there is no cycle.

namespace QEL::Graphics {

AttributeCache::AttributeCache() : mShard(AttributeResourceManager::ThisThreadShard()) {
    AttributeResourceManager::Instance().Add(*this);
}

AttributeCache::~AttributeCache() {
    AttributeResourceManager::Instance().Remove(*this);
}

AttributeResourceManager& AttributeResourceManager::Instance() {
    // Never destroyed: a host's static objects may hold nodes.
    static auto* const sInstance = new AttributeResourceManager;
    return *sInstance;
}

std::uint8_t AttributeResourceManager::ThisThreadShard() noexcept {
    return static_cast<std::uint8_t>(Threads::ThisThreadSlot() % kShards);
}

void AttributeResourceManager::Release() {
    AttributeResourceManager& manager = Instance();
    const std::lock_guard walkLock(manager.mWalkMutex);

    for (Shard& shard : manager.mShards) {
        const std::lock_guard lock(shard.mutex);
        for (AttributeCache* cache : std::exchange(shard.caches, {}))
            cache->mPosition = AttributeCache::kNotRegistered;
        shard.unvisited = 0;
    }
}

void AttributeResourceManager::Add(AttributeCache& cache) {
    Shard& shard = mShards[cache.mShard];
    const std::lock_guard lock(shard.mutex);
    if (cache.mPosition != AttributeCache::kNotRegistered) return;

    cache.mPosition = static_cast<int>(shard.caches.size());
    shard.caches.push_back(&cache);
}

void AttributeResourceManager::Remove(AttributeCache& cache) {
    Shard& shard = mShards[cache.mShard];
    const std::lock_guard lock(shard.mutex);
    if (cache.mPosition == AttributeCache::kNotRegistered) return;

    std::vector<AttributeCache*>& caches = shard.caches;
    auto position = static_cast<std::size_t>(cache.mPosition);
    if (position < shard.unvisited) {
        // A cache still waiting for its turn trades places with the last that waits, so that the one moved into the
        // gap below is one that has had its turn, and no cache is reached twice or passed over.
        const std::size_t lastWaiting = --shard.unvisited;
        std::swap(caches[position], caches[lastWaiting]);
        caches[position]->mPosition = static_cast<int>(position);
        position = lastWaiting;
    }
    caches.back()->mPosition = static_cast<int>(position);
    RemoveUnorderedAt(caches, position);
    cache.mPosition = AttributeCache::kNotRegistered;
}

void AttributeResourceManager::InvalidateAllStylizedData(const FragmentGraph* graph) {
    const std::lock_guard walkLock(mWalkMutex);

    for (Shard& shard : mShards) {
        const std::lock_guard lock(shard.mutex);
        const ScopeGuard endOfWalk([&shard] { shard.unvisited = 0; });

        // From the back; a cache that joins meanwhile lands above the caches that wait and is left out.
        for (shard.unvisited = shard.caches.size(); shard.unvisited > 0;)
            shard.caches[--shard.unvisited]->InvalidateAllStylizedData(graph);
    }
}

} // namespace QEL::Graphics
