/*
 * Asks the class factory afresh at each call and keeps no result here.
 */
#include <qel/platform/devices/system/ACacheManager.h>

#include <qel/platform/objects/system/ObjModel.h>

namespace QEL::Devices {

AutoPtr<ARefCounted> ACacheManager::LineStyles() const {
    return ObjModel::Factory().Find("LineStyleCache"_id);
}

} // namespace QEL::Devices
