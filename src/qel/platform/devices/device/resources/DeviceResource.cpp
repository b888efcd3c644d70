#include <qel/platform/devices/device/resources/DeviceResource.h>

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

std::atomic<std::uint64_t> sNextId = 1;

} // namespace

DeviceResource::DeviceResource() : mId(sNextId.fetch_add(1, std::memory_order_relaxed)) {}

DeviceResource::~DeviceResource() {
    if (!mHasTwin.load(std::memory_order_relaxed)) return;

    const std::lock_guard lock(Owners().mutex);
    for (ITwinOwner* owner : Owners().list)
        owner->Retire(mId);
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
