#pragma once

#include <qel/serialization/Serializer.h>

namespace QEL::Serialization {

/// A fragment with input values of its own: those values, and a link to the fragment. Stored inputs that the loaded
/// fragment lacks are dropped. Worlds among them are stored as the `FragmentInstanceTrait` says.
///
/// A link to such an instance must name this serializer's id, since the fragment's class leads to its own serializer.
class FragmentInstanceSerializer
    : public Prototype<FragmentInstanceSerializer, Serializer, "FragmentInstanceSerializer"> {
public:
    std::string_view GetDataStoreID() const override { return "fragment_instance"; }

protected:
    AutoPtr<ARefCounted> NewResourceInstance(Record& record) override;
    void Transfer(IBaseInterface& object, Record& record) override;
};

} // namespace QEL::Serialization
