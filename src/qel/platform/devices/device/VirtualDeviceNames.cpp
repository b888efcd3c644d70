/*
 * Each function makes its name at its first call and returns that same pointer ever after, so
 * static initialisers elsewhere may call it too.
 */
#include <qel/platform/devices/device/VirtualDeviceNames.h>

namespace QEL::Devices {

const UString* VirtualDeviceNames::VirtualDeviceDx9() {
    // Threads that race to the first call wait until one has initialised the static.
    static const UString* const sName = "VirtualDeviceDx9"_id;
    return sName;
}

const UString* VirtualDeviceNames::VirtualDeviceDx10() {
    static const UString* const sName = "VirtualDeviceDx10"_id;
    return sName;
}

const UString* VirtualDeviceNames::VirtualDeviceDx11() {
    static const UString* const sName = "VirtualDeviceDx11"_id;
    return sName;
}

const UString* VirtualDeviceNames::VirtualDeviceGL() {
    static const UString* const sName = "VirtualDeviceGL"_id;
    return sName;
}

} // namespace QEL::Devices
