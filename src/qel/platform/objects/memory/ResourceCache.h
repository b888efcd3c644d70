#pragma once

#include <qel/platform/objects/Core.h>
#include <qel/platform/objects/threads/Mutex.h>

#include <unordered_map>

namespace QEL::Objects {

/// A resource that knows in which frame it was last used, so that a cache can let it age out.
class ICacheableResource : public ARefCounted {
public:
    /// Thread-safe.
    void Touch(int frameStamp) const { mFrameStamp.store(frameStamp, std::memory_order_relaxed); }
    int FrameStamp() const { return mFrameStamp.load(std::memory_order_relaxed); }

    bool IsOverAge(int frameStamp, int ageLimit) const { return frameStamp - FrameStamp() > ageLimit; }

    /// Whether a crawling cache may drop the resource now.
    virtual bool DisposeOld(int frameStamp, int ageLimit) { return IsOverAge(frameStamp, ageLimit); }

protected:
    ICacheableResource() = default;
    ICacheableResource(const ICacheableResource& other) : ARefCounted(other), mFrameStamp(other.FrameStamp()) {}

private:
    mutable std::atomic<int> mFrameStamp = 0;
};

/// Counted resources by name, of which the cache holds one reference each. Thread-safe; hold `Mutex()` to make a
/// search and the addition that follows it one step. `ResourceCache` is the typed form.
class AResourceCache {
public:
    /// In frames.
    static constexpr int kDefaultAgeLimit = 1000;

    Threads::Mutex& Mutex() const { return mMutex; }

    int Count() const;
    bool Contains(const UString* name) const;
    bool Remove(const UString* name);
    void Clear();

    int AgeLimit() const { return mAgeLimit; }
    void AgeLimit(int frames) { mAgeLimit = frames; }

    /// Drops every `ICacheableResource` that agrees, at the age limit scaled by the memory scheduler. Other resources
    /// do not age. Answers how many went.
    int FreeCrawl(int frameStamp);

protected:
    AResourceCache() = default;
    ~AResourceCache() = default;

    AutoPtr<ARefCounted> FindResource(const UString* name) const;
    void SetResource(const UString* name, AutoPtr<ARefCounted> resource);

private:
    mutable Threads::Mutex mMutex;
    std::unordered_map<const UString*, AutoPtr<ARefCounted>> mResources;
    std::atomic<int> mAgeLimit = kDefaultAgeLimit;
};

template <class Resource>
class ResourceCache : public AResourceCache {
public:
    /// Null when absent.
    AutoPtr<Resource> Find(const UString* name) const { return StaticCast<Resource>(FindResource(name)); }

    /// Replaces what has that name.
    void Add(const UString* name, AutoPtr<Resource> resource) { SetResource(name, std::move(resource)); }

    /// The resource of that name, or else what `make()` answers, which is kept unless it is null.
    template <class Maker>
    AutoPtr<Resource> FindOrAdd(const UString* name, const Maker& make) {
        const std::lock_guard lock(Mutex());
        AutoPtr<Resource> resource = Find(name);
        if (resource) return resource;

        resource = make();
        if (resource) Add(name, resource);
        return resource;
    }
};

} // namespace QEL::Objects
