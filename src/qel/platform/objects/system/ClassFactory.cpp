#include <qel/platform/objects/system/ClassFactory.h>

#include <qel/platform/objects/system/IPlugInObject.h>

#include <mutex>
#include <shared_mutex>
#include <unordered_map>

namespace QEL::Objects {

struct ClassFactory::Table {
    std::shared_mutex mutex;
    std::unordered_map<const UString*, AutoPtr<IClone>> prototypes;
};

ClassFactory::ClassFactory() : mTable(std::make_unique<Table>()) {}

ClassFactory::~ClassFactory() = default;

// NOLINTNEXTLINE(performance-unnecessary-value-param): it is moved into the table.
bool ClassFactory::AddObject(const UString* name, AutoPtr<IClone> prototype) {
    const std::unique_lock lock(mTable->mutex);
    return name && mTable->prototypes.try_emplace(name, std::move(prototype)).second;
}

bool ClassFactory::AddObject(AutoPtr<IClone> prototype) {
    if (!prototype) return false;

    const auto* named = InterfaceCast<AUniqueName>(prototype.Get());
    const UString* name = named ? named->Name() : prototype->ClassName();
    return AddObject(name, std::move(prototype));
}

void ClassFactory::ReplaceObject(const UString* name, AutoPtr<IClone> prototype) {
    const std::unique_lock lock(mTable->mutex);
    if (name) std::swap(mTable->prototypes[name], prototype);
}

bool ClassFactory::RemoveObject(const UString* name) {
    std::unique_lock lock(mTable->mutex);
    const auto removed = mTable->prototypes.extract(name);
    lock.unlock();
    return !removed.empty();
}

bool ClassFactory::Contains(const UString* name) const {
    const std::shared_lock lock(mTable->mutex);
    return mTable->prototypes.contains(name);
}

AutoPtr<IClone> ClassFactory::Find(const UString* name) const {
    const std::shared_lock lock(mTable->mutex);
    const auto found = mTable->prototypes.find(name);
    return found != mTable->prototypes.end() ? found->second : nullptr;
}

} // namespace QEL::Objects
