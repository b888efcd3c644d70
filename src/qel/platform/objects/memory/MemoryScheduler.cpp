/*
 * Passes a host's request for memory on to each registered cache, under one lock.
 */
#include <qel/platform/objects/memory/MemoryScheduler.h>

#include <qel/platform/objects/support/Containers.h>

namespace QEL::Objects {

MemoryScheduler& MemoryScheduler::Instance() {
    // Never deleted, so clients destroyed during static destruction can still call Remove.
    static auto* const sScheduler = new MemoryScheduler;
    return *sScheduler;
}

void MemoryScheduler::Add(IFreeCrawlable& client) {
    const std::lock_guard lock(mMutex);
    if (!Contains(mClients, &client)) mClients.push_back(&client);
}

void MemoryScheduler::Remove(IFreeCrawlable& client) {
    const std::lock_guard lock(mMutex);
    std::erase(mClients, &client);
}

void MemoryScheduler::FreeCrawl(float percent) {
    // The second Contains test skips a client that an earlier one has removed during this crawl.
    const std::lock_guard lock(mMutex);
    // Over a copy, since what one client frees may be another client.
    for (IFreeCrawlable* client : std::vector(mClients))
        if (Contains(mClients, client)) client->FreeCrawl(percent);
}

} // namespace QEL::Objects
