#pragma once

#include <qel/platform/objects/threads/Mutex.h>
#include <qel/toolkit/cache/AttributeLODList.h>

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

    /// Guarded by the manager's lock.
    int mPosition = kNotRegistered;
};

/// Knows every node's cache, so that the results of a style graph can be dropped everywhere at once. Thread-safe.
class AttributeResourceManager {
public:
    static AttributeResourceManager& Instance();

    /// Forgets every cache. Part of the toolkit's shut-down.
    static void Release();

    /// Each does nothing when the cache already is, or is not, listed.
    void Add(AttributeCache& cache);
    void Remove(AttributeCache& cache);

    /// No walk may be running.
    void InvalidateAllStylizedData(const FragmentGraph* graph);

private:
    AttributeResourceManager() = default;

    /// Recursive: a dropped result may own nodes, whose caches then leave.
    Threads::Mutex mMutex;
    std::vector<AttributeCache*> mCaches;
};

} // namespace QEL::Graphics
