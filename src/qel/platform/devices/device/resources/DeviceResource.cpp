#include <qel/platform/devices/device/resources/DeviceResource.h>

#include <qel/platform/objects/system/ObjModel.h>

#include <mutex>
#include <vector>

namespace QEL::Devices {
namespace {

struct TwinOwners {
    std::mutex mutex;
    std::vector<ITwinOwner*> list;
};

/// Never destroyed: resources in static objects may die at any point of the process's exit.
TwinOwners& Owners() {
    static TwinOwners* const sOwners = new TwinOwners;
    return *sOwners;
}

/// A new id. Each thread takes a block of them at a time, so that threads making resources at once do not all count
/// in one shared word.
std::uint64_t NextId() {
    constexpr std::uint64_t kBlock = 1024;
    static std::atomic<std::uint64_t> sNextBlock = 1;
    thread_local std::uint64_t tNext = 0;
    thread_local std::uint64_t tEnd = 0;
    if (tNext == tEnd) {
        tNext = sNextBlock.fetch_add(kBlock, std::memory_order_relaxed);
        tEnd = tNext + kBlock;
    }
    return tNext++;
}

} // namespace

DeviceResource::DeviceResource() : mId(NextId()) {}

DeviceResource::~DeviceResource() {
    if (!mHasTwin.load(std::memory_order_relaxed)) return;

    bool isKept = false;
    {
        const std::lock_guard lock(Owners().mutex);
        for (ITwinOwner* owner : Owners().list)
            isKept = !owner->Retire(mId) || isKept;
    }
    // Told with no lock held: a host's report hook may free resources of its own, which come here again.
    if (isKept)
        FoldedErrors::Report(L"Error in RenderThread: out of memory; a device resource is kept until the device ends.");
}

void ITwinOwner::Register(ITwinOwner& owner) {
    const std::lock_guard lock(Owners().mutex);
    Owners().list.push_back(&owner);
}

void ITwinOwner::Unregister(ITwinOwner& owner) {
    const std::lock_guard lock(Owners().mutex);
    std::erase(Owners().list, &owner);
}

} // namespace QEL::Devices
