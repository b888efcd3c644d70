#include <qel/platform/objects/threads/NamedLock.h>

#include <qel/platform/objects/threads/Mutex.h>

#include <unordered_map>

namespace QEL::Objects::Threads {

struct NamedLock::Entry {
    Mutex mutex;
    int users = 0; ///< Holders and waiters; guarded by the table's mutex.
};

struct NamedLock::Table {
    static Table& Instance() {
        static auto* const sTable = new Table;
        return *sTable;
    }

    Entry& Join(const UString* name) {
        const std::lock_guard lock(mutex);
        Entry& entry = entries[name];
        ++entry.users;
        return entry;
    }

    void Leave(const UString* name, Entry& entry) {
        const std::lock_guard lock(mutex);
        if (--entry.users == 0) entries.erase(name);
    }

    std::mutex mutex;
    std::unordered_map<const UString*, Entry> entries;
};

NamedLock::NamedLock(const UString* name) : mName(name), mEntry(&Table::Instance().Join(name)) {
    mEntry->mutex.lock();
}

NamedLock::~NamedLock() {
    mEntry->mutex.unlock();
    Table::Instance().Leave(mName, *mEntry);
}

} // namespace QEL::Objects::Threads
