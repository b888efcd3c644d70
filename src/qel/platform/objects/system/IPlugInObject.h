#pragma once

#include <qel/platform/objects/Core.h>

namespace QEL::Objects {

/// A mix-in for objects that go by a name of their own, rather than by their class's.
class AUniqueName {
public:
    virtual const UString* Name() const = 0;

protected:
    ~AUniqueName() = default;
};

/// A mix-in for named prototypes that belong to a family, such as "ScriptCallback" or "ProcFragment".
class IPlugInObject : public AUniqueName {
public:
    virtual const UString* SuperClass() const = 0;

protected:
    ~IPlugInObject() = default;
};

} // namespace QEL::Objects
