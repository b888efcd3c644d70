#include <qel/effects/NamedFactoryObjects.h>

#include <vector>

namespace QEL::Graphics {

namespace {

std::vector<const UString*> gFactoryObjects;

} // namespace

void AddNamedFactoryObject(const UString* name, AutoPtr<IClone> prototype) {
    // A name that is taken stays with whoever took it, also when the library is shut down.
    ObjModel::Factory().AddObject(name, std::move(prototype), gFactoryObjects);
}

std::span<const UString* const> NamedFactoryObjects() {
    return gFactoryObjects;
}

void ClearRetainedVisualEffects() {
    for (const UString* name : std::exchange(gFactoryObjects, {}))
        ObjModel::Factory().RemoveObject(name);
}

} // namespace QEL::Graphics
