/*
 * Keeps counted resources in a map under one mutex and lets old ones go. Names are compared as
 * pointers, so equal texts at different addresses are different entries. FindOrAdd locks and then
 * calls functions that lock again, so the mutex must let one thread do so.
 */
#include <qel/platform/objects/memory/ResourceCache.h>

#include <qel/platform/objects/memory/MemoryScheduler.h>

#include <algorithm>
#include <limits>

namespace QEL::Objects {

// A resource's destructor may come back to the cache, so a resource always leaves the map before it is released.

int AResourceCache::Count() const {
    const std::lock_guard lock(mMutex);
    return static_cast<int>(mResources.size());
}

bool AResourceCache::Contains(const UString* name) const {
    const std::lock_guard lock(mMutex);
    return mResources.contains(name);
}

bool AResourceCache::Remove(const UString* name) {
    const std::lock_guard lock(mMutex);
    return !mResources.extract(name).empty();
}

void AResourceCache::Clear() {
    const std::lock_guard lock(mMutex);
    // The map is already empty when the resources are released.
    std::exchange(mResources, {}).clear();
}

int AResourceCache::FreeCrawl(int frameStamp) {
    const double scaledLimit = static_cast<double>(mAgeLimit) * MemoryScheduler::Instance().AgeScale();
    // Capped first, as converting a double beyond the int range is undefined.
    const int ageLimit = static_cast<int>(std::min<double>(scaledLimit, std::numeric_limits<int>::max()));

    // Declared before the lock, so it is destroyed after unlocking and resource destructors run
    // without the mutex.
    std::vector<AutoPtr<ARefCounted>> dropped;
    const std::lock_guard lock(mMutex);
    for (auto entry = mResources.begin(); entry != mResources.end();) {
        auto* resource = InterfaceCast<ICacheableResource>(entry->second.Get());
        if (resource && resource->DisposeOld(frameStamp, ageLimit)) {
            dropped.push_back(std::move(entry->second));
            entry = mResources.erase(entry);
        } else {
            ++entry;
        }
    }
    return static_cast<int>(dropped.size());
}

AutoPtr<ARefCounted> AResourceCache::FindResource(const UString* name) const {
    const std::lock_guard lock(mMutex);
    const auto found = mResources.find(name);
    return found != mResources.end() ? found->second : nullptr;
}

void AResourceCache::SetResource(const UString* name, AutoPtr<ARefCounted> resource) {
    const std::lock_guard lock(mMutex);
    // The replaced resource moves into the parameter, which outlives the lock.
    std::swap(mResources[name], resource);
}

} // namespace QEL::Objects
