#include <qel/toolkit/cache/AttributeCache.h>

#include <qel/platform/objects/support/Containers.h>

#include <algorithm>
#include <mutex>

namespace QEL::Graphics {

AttributeCache::AttributeCache() {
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

void AttributeResourceManager::Release() {
    AttributeResourceManager& manager = Instance();
    const std::lock_guard lock(manager.mMutex);

    for (AttributeCache* cache : std::exchange(manager.mCaches, {}))
        cache->mPosition = AttributeCache::kNotRegistered;
}

void AttributeResourceManager::Add(AttributeCache& cache) {
    const std::lock_guard lock(mMutex);
    if (cache.mPosition != AttributeCache::kNotRegistered) return;

    cache.mPosition = static_cast<int>(mCaches.size());
    mCaches.push_back(&cache);
}

void AttributeResourceManager::Remove(AttributeCache& cache) {
    const std::lock_guard lock(mMutex);
    if (cache.mPosition == AttributeCache::kNotRegistered) return;

    mCaches.back()->mPosition = cache.mPosition;
    RemoveUnorderedAt(mCaches, cache.mPosition);
    cache.mPosition = AttributeCache::kNotRegistered;
}

void AttributeResourceManager::InvalidateAllStylizedData(const FragmentGraph* graph) {
    const std::lock_guard lock(mMutex);

    // From the back, so that a cache that leaves meanwhile is replaced by one that has had its turn.
    for (std::size_t left = mCaches.size(); left > 0; left = std::min(left - 1, mCaches.size()))
        mCaches[left - 1]->InvalidateAllStylizedData(graph);
}

} // namespace QEL::Graphics
