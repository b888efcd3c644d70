/*
 * Adds prototypes to the class factory and notes their names under one lock, so that a shutdown
 * callback can remove them.
 */
#include <qel/platform/devices/fragments/FragmentPrototypes.h>

#include <qel/platform/devices/system/Sys.h>
#include <qel/platform/objects/system/ObjModel.h>

#include <mutex>

namespace QEL::Devices {
namespace {

std::mutex sMutex;
/// The names to take out of the factory again.
std::vector<const UString*> sRegistered;

void UnregisterAll() {
    const std::lock_guard lock(sMutex);
    // The exchange empties the list, so a second call finds no names left to remove.
    for (const UString* name : std::exchange(sRegistered, {}))
        ObjModel::Factory().RemoveObject(name);
}

} // namespace

void RegisterUntilShutdown(const UString* name, AutoPtr<IClone> prototype) {
    Sys::AddShutdownCallback(UnregisterAll);

    const std::lock_guard lock(sMutex);
    ObjModel::Factory().AddObject(name, std::move(prototype), sRegistered);
}

} // namespace QEL::Devices
