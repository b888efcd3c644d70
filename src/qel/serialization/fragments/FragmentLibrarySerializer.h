#pragma once

#include <qel/serialization/Serializer.h>

namespace QEL::Serialization {

/// The main table of a fragment library: for each fragment that is saved by name, a link to where the serializer of
/// its class has stored it.
class FragmentLibrarySerializer : public Prototype<FragmentLibrarySerializer, Serializer, "FragmentLibrarySerializer"> {
public:
    using Serializer::Serialize;

    std::string_view GetDataStoreID() const override { return "fragment_library"; }

    /// `Done` also when the table has the name already. A fragment that cannot be saved gets no entry.
    ESerializerState Serialize(IBaseInterface* object, IContainer* parent, SerializationContext& context) override;

    /// Has the class factory learn the entry's fragment. `Done` whether or not it does.
    ESerializerState DeSerialize(IContainer* entry, SerializationContext& context) override;
};

} // namespace QEL::Serialization
