#pragma once

#include <qel/platform/objects/threads/Mutex.h>

#include <vector>

namespace QEL::Objects {

/// A mix-in for whatever keeps data that it could make again.
class IFreeCrawlable {
public:
    /// Looks at about `percent` (0 to 100) of what is kept, going on from where the last crawl stopped, and frees what
    /// has not been used for a while. May be called at any time, on any thread.
    virtual void FreeCrawl(float percent) = 0;

protected:
    ~IFreeCrawlable() = default;
};

/// Lets a host that runs short of memory ask all caches for some back. Thread-safe.
class MemoryScheduler {
public:
    static MemoryScheduler& Instance();

    /// Borrows the client until it is removed; adding it twice changes nothing.
    void Add(IFreeCrawlable& client);
    /// Once this returns, no other thread is crawling the client.
    void Remove(IFreeCrawlable& client);

    void FreeCrawl(float percent);

    /// Clients multiply their age limits by this: below 1, data goes sooner.
    float AgeScale() const { return mAgeScale; }
    void AgeScale(float scale) { mAgeScale = scale; }

private:
    Threads::Mutex mMutex;
    std::vector<IFreeCrawlable*> mClients;
    std::atomic<float> mAgeScale = 1.0f;
};

} // namespace QEL::Objects
