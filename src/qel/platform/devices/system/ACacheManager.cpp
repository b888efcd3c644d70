#include <qel/platform/devices/system/ACacheManager.h>

#include <qel/platform/objects/system/ObjModel.h>

namespace QEL::Devices {

AutoPtr<ARefCounted> ACacheManager::LineStyles() const {
    return ObjModel::Factory().Find("LineStyleCache"_id);
}

void* ACacheManager::Fill(Slot& slot) {
    const std::lock_guard lock(mMutex);
    if (!slot.cache) {
        slot.cache = slot.make();
        mFilled.push_back(&slot);
    }
    return slot.cache;
}

void ACacheManager::Clear() {
    const std::lock_guard lock(mMutex);
    while (!mFilled.empty()) {
        Slot* slot = mFilled.back();
        mFilled.pop_back();
        slot->destroy(slot->cache.exchange(nullptr));
    }
}

} // namespace QEL::Devices
