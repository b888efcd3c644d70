/*
 * Keeps the prototypes in a hash table behind a reader-writer lock: changes take it exclusively,
 * lookups share it. Each successful change also moves a counter on before the lock is let go, so a
 * caller that sees the new count and then looks a name up finds the changed table. The counter
 * itself is read without the lock.
 */
#include <qel/platform/objects/system/ClassFactory.h>

#include <qel/platform/objects/support/CodePlacement.h>
#include <qel/platform/objects/system/IPlugInObject.h>

#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

namespace QEL::Objects {

struct ClassFactory::Table {
    std::shared_mutex mutex;
    // Keyed by address: equal text at two addresses makes two names.
    std::unordered_map<const UString*, AutoPtr<IClone>> prototypes;
    /// Moved on under the lock, after the change.
    std::atomic<std::uint64_t> changes = 0;

    void Changed() { changes.fetch_add(1, std::memory_order_release); }
};

ClassFactory::ClassFactory() : mTable(std::make_unique<Table>()) {}

ClassFactory::~ClassFactory() = default;

// NOLINTNEXTLINE(performance-unnecessary-value-param): it is moved into the table.
bool ClassFactory::AddObject(const UString* name, AutoPtr<IClone> prototype) {
    const std::unique_lock lock(mTable->mutex);
    // When the name is taken, `try_emplace` leaves `prototype` unmoved, and the parameter releases
    // it after the lock is gone.
    const bool isAdded = name && mTable->prototypes.try_emplace(name, std::move(prototype)).second;
    if (isAdded) mTable->Changed();
    return isAdded;
}

bool ClassFactory::AddObject(const UString* name, AutoPtr<IClone> prototype, std::vector<const UString*>& added) {
    // Growing may throw, so it comes before the table changes; the `push_back` below then needs no
    // memory. A full list of 8 grows to 24.
    if (added.size() == added.capacity()) added.reserve(added.size() * 2 + 8);
    if (!AddObject(name, std::move(prototype))) return false;
    added.push_back(name);
    return true;
}

bool ClassFactory::AddObject(AutoPtr<IClone> prototype) {
    if (!prototype) return false;

    const auto* named = InterfaceCast<AUniqueName>(prototype.Get());
    const UString* name = named ? named->Name() : prototype->ClassName();
    return AddObject(name, std::move(prototype));
}

void ClassFactory::ReplaceObject(const UString* name, AutoPtr<IClone> prototype) {
    const std::unique_lock lock(mTable->mutex);
    if (!name) return;
    // The old prototype, or null for a new name, lands in the parameter, which outlives `lock`, so
    // its release runs unlocked.
    std::swap(mTable->prototypes[name], prototype);
    mTable->Changed();
}

bool ClassFactory::RemoveObject(const UString* name) {
    std::unique_lock lock(mTable->mutex);
    const auto removed = mTable->prototypes.extract(name);
    if (!removed.empty()) mTable->Changed();
    // `removed` is destroyed before `lock`, so without this the prototype would be released while
    // the mutex is still held.
    lock.unlock();
    return !removed.empty();
}

bool ClassFactory::Contains(const UString* name) const {
    const std::shared_lock lock(mTable->mutex);
    return mTable->prototypes.contains(name);
}

QEL_PICK_ROAD std::uint64_t ClassFactory::ChangeCount() const {
    return mTable->changes.load(std::memory_order_acquire);
}

AutoPtr<IClone> ClassFactory::Find(const UString* name) const {
    const std::shared_lock lock(mTable->mutex);
    const auto found = mTable->prototypes.find(name);
    // The reference is taken under the lock, before a concurrent removal can drop the table's own.
    return found != mTable->prototypes.end() ? found->second : nullptr;
}

} // namespace QEL::Objects
