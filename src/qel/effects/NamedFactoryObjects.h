#pragma once

// The prototypes of the visual effects and the utilities. For the thread that starts and stops the library.

#include <qel/platform/objects/system/ObjModel.h>
#include <qel/toolkit/Forward.h>

#include <span>

namespace QEL::Graphics {

/// Puts a prototype into the class factory, and remembers its name for `ClearRetainedVisualEffects`. A name that is
/// taken keeps its prototype, which the shut-down leaves alone.
void AddNamedFactoryObject(const UString* name, AutoPtr<IClone> prototype);

/// A new `T`, under the name that it gives itself.
template <class T>
void AddNamedPrototype() {
    const auto prototype = Make<T>();
    AddNamedFactoryObject(prototype->Name(), prototype);
}

/// The same, unless the name is taken: a host's prototype stays, also at shut-down.
template <class T>
void AddNamedPrototypeIfAbsent() {
    const auto prototype = Make<T>();
    if (!ObjModel::Factory().Contains(prototype->Name())) AddNamedFactoryObject(prototype->Name(), prototype);
}

/// The remembered names, oldest first.
std::span<const UString* const> NamedFactoryObjects();

/// Takes every remembered name out of the class factory.
void ClearRetainedVisualEffects();

} // namespace QEL::Graphics
