#pragma once

#include <qel/platform/objects/Core.h>

namespace QEL::Devices {

/// Puts a prototype into the class factory until the device library shuts down. Nothing happens when the name is
/// taken. Thread-safe.
void RegisterUntilShutdown(const UString* name, AutoPtr<IClone> prototype);

/// Under its own name; nothing for null.
template <class T>
void RegisterUntilShutdown(const AutoPtr<T>& prototype) {
    if (prototype) RegisterUntilShutdown(prototype->Name(), prototype);
}

} // namespace QEL::Devices
