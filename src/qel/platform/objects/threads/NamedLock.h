#pragma once

#include <qel/platform/objects/strings/UString.h>

namespace QEL::Objects::Threads {

/// Holds, for the length of a scope, the one mutex that belongs to a name: so one thread builds the resource of that
/// name while others build theirs. The holding thread may take it again. A mutex exists only while it is in use.
class [[nodiscard]] NamedLock {
public:
    explicit NamedLock(const UString* name);
    NamedLock(const NamedLock&) = delete;
    NamedLock& operator=(const NamedLock&) = delete;
    ~NamedLock();

private:
    struct Entry;
    struct Table;

    const UString* mName;
    Entry* mEntry;
};

} // namespace QEL::Objects::Threads
