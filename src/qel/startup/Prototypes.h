#pragma once

#include <qel/toolkit/Forward.h>

#include <span>

namespace QEL::Graphics {

/// Puts the library's agents, worlds, renderers and the like into the class factory, where stages and scripts find
/// them by name. Like the rest of this header, for the thread that starts and stops the library.
void RegisterPrototypes();

/// Registers a prototype in the class factory until the library is shut down. A name that is taken keeps its
/// prototype, which the shut-down leaves alone. Answers how many names are now remembered for that.
int AddFactoryObject(const UString* name, AutoPtr<IClone> prototype);

/// Takes every remembered name out of the class factory.
void ClearFactoryOnShutdown();

/// The remembered names, oldest first.
std::span<const UString* const> RegisteredPrototypeNames();

} // namespace QEL::Graphics
