#pragma once

#include <qel/platform/objects/Core.h>

namespace QEL::Devices {

/// The kinds of device that effect files and code paths are chosen by, as `AVirtualDevice::KindName` reports them; each
/// interned once.
struct VirtualDeviceNames {
    static const UString* VirtualDeviceDx9();
    static const UString* VirtualDeviceDx10();
    /// Reads the effect files of `VirtualDeviceDx10`.
    static const UString* VirtualDeviceDx11();
    static const UString* VirtualDeviceGL();
};

} // namespace QEL::Devices
