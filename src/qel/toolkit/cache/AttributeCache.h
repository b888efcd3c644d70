#pragma once

#include <qel/platform/objects/threads/Mutex.h>
#include <qel/toolkit/cache/AttributeLODList.h>

#include <array>
#include <cstdint>

namespace QEL::Graphics {

/// The cache of one node. For as long as it lives it is listed with the `AttributeResourceManager`.
class AttributeCache : public AttributeLODList, public NetObjectCountImpl<AttributeCache> {
public:
    AttributeCache();
    AttributeCache(const AttributeCache&) = delete;
    AttributeCache& operator=(const AttributeCache&) = delete;
    ~AttributeCache();

private:
    friend class AttributeResourceManager;
    static constexpr int kNotRegistered = -1;

    /// Guarded by the lock of the manager's shard `mShard`.
    int mPosition = kNotRegistered;
    /// The shard of the thread that made the cache; written at construction only.
    std::uint8_t mShard;
};

/// Knows every node's cache, so that the results of a style graph can be dropped everywhere at once. Thread-safe.
///
/// The caches are kept in shards, each with a lock of its own, and a cache joins the shard of the thread that makes it,
/// so that threads which make and destroy nodes side by side seldom wait for one another.
class AttributeResourceManager {
public:
    static AttributeResourceManager& Instance();

    /// Forgets every cache. Part of the toolkit's shut-down.
    static void Release();

    /// Each does nothing when the cache already is, or is not, listed.
    void Add(AttributeCache& cache);
    void Remove(AttributeCache& cache);

    /// Reaches every cache listed from start to end once. No walk may be running.
    void InvalidateAllStylizedData(const FragmentGraph* graph);

private:
    friend class AttributeCache;
    static constexpr std::size_t kShards = 16;

    struct alignas(64) Shard {
        /// Recursive: a dropped result may own nodes, whose caches then leave or, rarely, join.
        Threads::Mutex mutex;
        std::vector<AttributeCache*> caches;
        /// While the shard is walked, the caches at positions below this one have not had their turn yet.
        std::size_t unvisited = 0;
    };

    AttributeResourceManager() = default;

    static std::uint8_t ThisThreadShard() noexcept;

    /// Taken before any shard's lock, by the walk and by `Release`, never by `Add` or `Remove`. Recursive like the
    /// shards' locks.
    Threads::Mutex mWalkMutex;
    std::array<Shard, kShards> mShards;
};

} // namespace QEL::Graphics
