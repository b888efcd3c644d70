#pragma once

#include <qel/platform/objects/strings/UString.h>

#include <memory>

namespace QEL::Objects {

/// A table of interned strings, which live as long as the table. Two tables give different pointers for one text.
/// Thread-safe.
class UniqueStringTable {
public:
    UniqueStringTable();
    ~UniqueStringTable();

    const UString* Intern(std::wstring_view text);

private:
    struct Storage;
    std::unique_ptr<Storage> mStorage;
};

} // namespace QEL::Objects
