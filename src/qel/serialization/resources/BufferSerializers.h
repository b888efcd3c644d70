#pragma once

// Vertex formats and buffers. The bytes of a buffer go into the driver's mesh stream; its name is not stored.

#include <qel/platform/devices/buffers/AIndexBuffer.h>
#include <qel/platform/devices/buffers/VertexBufferSet.h>
#include <qel/serialization/Serializer.h>

namespace QEL::Serialization {

/// Loads the shared format that equals the stored one.
class VertexFormatSerializer : public SerializerOf<VertexFormatSerializer, AVertexFormat> {
public:
    std::string_view GetSchemaPath() const override { return "qel.format.vertex"; }
    std::string_view GetDataStoreID() const override { return "vertexformat"; }
    void Fields(AVertexFormat& format, Record& record);

protected:
    AutoPtr<ARefCounted> NewResourceInstance(Record& record) override;
};

class AIndexBufferSerializer : public SerializerOf<AIndexBufferSerializer, AIndexBuffer> {
public:
    std::string_view GetDataStoreID() const override { return "dsIndexBuffer"; }
    void Fields(AIndexBuffer& buffer, Record& record);

    /// From the record's place in the mesh stream; empty when it has none, null when the record fails.
    static AutoPtr<AIndexBuffer> ReadBytes(Record& record);

protected:
    AutoPtr<ARefCounted> NewResourceInstance(Record& record) override;
};

class AVertexBufferSerializer : public SerializerOf<AVertexBufferSerializer, AVertexBuffer> {
public:
    std::string_view GetDataStoreID() const override { return "dsVertexBuffer"; }
    void Fields(AVertexBuffer& buffer, Record& record);

    /// From the record's place in the mesh stream. Null when the record fails, or the format gives no size.
    static AutoPtr<AVertexBuffer> ReadBytes(const AVertexFormat* format, Record& record);

protected:
    AutoPtr<ARefCounted> NewResourceInstance(Record& record) override;
};

/// A set that lacks one of its streams does not load, since its format counts on their places.
class VertexBufferSetSerializer
    : public SerializerOf<VertexBufferSetSerializer, VertexBufferSet, AVertexBufferSerializer> {
public:
    void Fields(VertexBufferSet& set, Record& record);

protected:
    AutoPtr<ARefCounted> NewResourceInstance(Record& record) override;
};

} // namespace QEL::Serialization
