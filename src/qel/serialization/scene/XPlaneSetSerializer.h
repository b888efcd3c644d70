#pragma once

#include <qel/platform/objects/math/XPlaneSet.h>
#include <qel/serialization/Serializer.h>

namespace QEL::Serialization {

/// The planes come back with unit normals.
template <class T>
class XPlaneSetSerializer : public SerializerOf<XPlaneSetSerializer<T>, XPlaneSet<T>> {
public:
    std::string_view GetDataStoreID() const override { return "primitive"; }
    void Fields(XPlaneSet<T>& planes, Record& record);
};

} // namespace QEL::Serialization
