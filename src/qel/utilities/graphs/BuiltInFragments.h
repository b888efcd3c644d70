#pragma once

#include <qel/platform/devices/fragments/AFragment.h>

namespace QEL::Utilities {

/// Reads assets/graphics/fragments/`name`.xml into the class factory, where it stays until the library shuts down, and
/// answers a clone. Null when there is no such file, or a graph's member cannot be had.
AutoPtr<Devices::AFragment> LoadBuiltInFragment(const UString* name);

/// Registers what their scripts call, until the library shuts down: "VE_CopyTarget" (source, destination), which also
/// reads a window.
void RegisterBuiltInFragmentCallbacks();

} // namespace QEL::Utilities
