#include <qel/platform/objects/threads/NamedLock.h>

#include <qel/platform/objects/threads/Mutex.h>

#include <cstdint>
#include <unordered_map>

namespace QEL::Objects::Threads {

struct NamedLock::Entry {
    Mutex mutex;
    int users = 0; ///< Holders and waiters; guarded by the table's mutex.
};

/// One of several, chosen by the name, so that threads which lock different names seldom meet here.
struct NamedLock::Table {
    static Table& Instance(const UString* name) {
        constexpr std::size_t kTableCount = 64;
        constexpr int kAlignmentBits = 4;
        static auto* const sTables = new Table[kTableCount];
        return sTables[(reinterpret_cast<std::uintptr_t>(name) >> kAlignmentBits) % kTableCount];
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

NamedLock::NamedLock(const UString* name) : mName(name), mEntry(&Table::Instance(name).Join(name)) {
    mEntry->mutex.lock();
}

NamedLock::~NamedLock() {
    mEntry->mutex.unlock();
    Table::Instance(mName).Leave(mName, *mEntry);
}

} // namespace QEL::Objects::Threads
