#pragma once

#include <qel/platform/devices/parameters/AParameterSet.h>
#include <qel/serialization/Serializer.h>

namespace QEL::Serialization {

class SerializerFactory;

/// Name, type, size, flags and value. Whatever its class, a parameter comes back as a plain `AParameter`. A value of a
/// type that cannot be stored is left out with a warning.
class ParameterSerializer : public SerializerOf<ParameterSerializer, AParameter> {
public:
    std::string_view GetDataStoreID() const override { return "parameter"; }
    void Fields(AParameter& parameter, Record& record);

protected:
    AutoPtr<ARefCounted> NewResourceInstance(Record& record) override;
};

/// The parameters that hold a value, in order.
class ParameterSetSerializer : public SerializerOf<ParameterSetSerializer, AParameterSet> {
public:
    std::string_view GetDataStoreID() const override { return "parameter_set"; }
    void Fields(AParameterSet& set, Record& record);
};

void AddParameterSerializers(SerializerFactory& factory);

} // namespace QEL::Serialization
