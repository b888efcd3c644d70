#pragma once

#include <qel/platform/objects/Core.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace QEL::Objects {

/// Prototypes by name: objects are made by cloning them. Holds a reference to each. Thread-safe; a prototype is
/// cloned and released outside the lock, so it may use the factory itself.
class ClassFactory {
public:
    ClassFactory();
    ~ClassFactory();

    /// False, and nothing changes, when the name is null or taken.
    bool AddObject(const UString* name, AutoPtr<IClone> prototype);

    /// As the above, and keeps the name at the end of `added` when it is added. The room there is made first, so that
    /// no name that this takes is left out of the list from which its owner takes it out again.
    bool AddObject(const UString* name, AutoPtr<IClone> prototype, std::vector<const UString*>& added);

    /// Adds under the object's own name: its `AUniqueName::Name()` if it has one, else its `ClassName()`.
    bool AddObject(AutoPtr<IClone> prototype);

    /// Adds, whether or not the name is taken.
    void ReplaceObject(const UString* name, AutoPtr<IClone> prototype);

    bool RemoveObject(const UString* name);
    bool Contains(const UString* name) const;

    /// The prototype itself, or null.
    AutoPtr<IClone> Find(const UString* name) const;
    /// Moves on with every prototype added, replaced or removed, so that a caller that keeps what it found knows when
    /// to look again. Read it before the look that it is to vouch for.
    std::uint64_t ChangeCount() const;

    /// A clone of the prototype; null when there is none or it is no `T`.
    template <class T = ARefCounted>
    AutoPtr<T> Create(const UString* name) const {
        const auto prototype = Find(name);
        return prototype ? InterfaceCast<T>(prototype->CloneObject()) : nullptr;
    }

private:
    struct Table;
    std::unique_ptr<Table> mTable;
};

} // namespace QEL::Objects
