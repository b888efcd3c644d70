/*
 * Saves and loads vertex formats, index buffers, vertex buffers and sets of vertex buffers.
 * Formats and plain buffers are complete once NewResourceInstance returns, because they are
 * acquired from their finished content, so their Fields only write. A set is instead created empty
 * with its format, and its Fields then add the streams, which are stored as links. For a
 * positional record, NewResourceInstance must take the fields in the order in which Fields wrote
 * them.
 */
#include <qel/serialization/resources/BufferSerializers.h>

#include <qel/platform/devices/buffers/BufferCache.h>
#include <qel/platform/devices/buffers/FormatCache.h>
#include <qel/serialization/drivers/IDataDriver.h>
#include <qel/serialization/drivers/MeshStreamSerializer.h>

namespace QEL::Serialization {

namespace {

constexpr std::string_view kFieldTable = "VertexFormatTable";
constexpr std::string_view kFieldCount = "VertexFormatTableCount";
constexpr std::string_view kDynamic = "DynamicResource";
constexpr std::string_view kFormat = "VertexFormat";
constexpr std::string_view kStreamCount = "StreamCount";

/// Far more than a device can read. Building a format takes quadratic time.
constexpr int kMaxFields = 256;

using StoredField = std::array<std::int32_t, 6>;

// The order of these six numbers is the stored form, so Unpack must take them apart in the same
// order.
StoredField Pack(const VertexField& field) {
    return {ToUnderlying(field.mType), ToUnderlying(field.mUsage), field.mOffset,
            field.mStreamIndex,        field.mUsageIndex,          field.mInstanceCount};
}

VertexField Unpack(const StoredField& stored) {
    const auto [type, usage, offset, stream, usageIndex, instances] = stored;
    // The constructor wants the usage before the type, while the stored form has the type first.
    VertexField field(EVertexFieldUsage(usage), EVertexFieldType(type), offset, instances);
    field.mStreamIndex = std::int16_t(stream);
    field.mUsageIndex = std::int16_t(usageIndex);
    return field;
}

std::vector<StoredField> ReadStreamedFields(Record& record) {
    std::vector<StoredField> fields;
    // The list grows by one field at a time, so a damaged count reserves nothing ahead, and the
    // loop ends at the record's first failure.
    for (int left = record.Exchange(kFieldCount, 0); left > 0 && record.IsOk(); --left)
        record.Value("VertexField", fields.emplace_back());
    return fields;
}

/// In the table's order, whatever their names, and whether they are typed as numbers or as a structure.
std::vector<StoredField> ReadTabledFields(Record& record) {
    const ITable* table = record.Table(kFieldTable).Properties();
    if (!table) {
        record.Fail("a vertex format lacks its fields");
        return {};
    }

    std::vector<StoredField> fields;
    // A field is six numbers of four bytes, 24 in all. A shorter entry fails the record, and bytes
    // beyond the 24 are ignored.
    for (const IProperty& entry : table->Properties())
        if (entry.Bytes().copy(reinterpret_cast<char*>(&fields.emplace_back()), sizeof(StoredField)) <
            sizeof(StoredField))
            record.Fail("a vertex field is damaged");
    return fields;
}

// Lets a null through, so that callers need no test of their own after a failed read.
AutoPtr<ARefCounted> MarkedDynamic(AutoPtr<ABuffer> buffer, bool dynamic) {
    if (buffer) buffer->IsDynamic(dynamic);
    return buffer;
}

} // namespace

void VertexFormatSerializer::Fields(AVertexFormat& format, Record& record) {
    if (record.IsReading()) return;

    Record table = record.Table(kFieldTable);
    // The count goes ahead of the fields because ReadStreamedFields takes it first.
    record.Field(kFieldCount, format.FieldCount());
    for (int i = 0; i < format.FieldCount(); ++i)
        table.Field(IndexedName("vf", i), Pack(format.Fields()[i]));
}

AutoPtr<ARefCounted> VertexFormatSerializer::NewResourceInstance(Record& record) {
    const auto fields = record.IsPositional() ? ReadStreamedFields(record) : ReadTabledFields(record);
    if (std::ssize(fields) > kMaxFields) record.Fail("a vertex format has too many fields");
    // Damaged fields and too many of them are both settled here, before any field is added, so no
    // format is built from a failed record.
    if (!record.IsOk()) return nullptr;

    VertexFormat format;
    for (const StoredField& field : fields)
        format.AddField(Unpack(field));
    return AcquireFormat(format);
}

void AIndexBufferSerializer::Fields(AIndexBuffer& buffer, Record& record) {
    if (record.IsReading()) return;

    record.Field(kDynamic, buffer.IsDynamic());
    record.Check(record.Driver().GetMeshStream().Serialize(buffer, record.Container()));
}

AutoPtr<AIndexBuffer> AIndexBufferSerializer::ReadBytes(Record& record) {
    std::vector<std::byte> bytes;
    bool sixteenBit = false;
    if (!record.Check(record.Driver().GetMeshStream().DeserializeIndexBuffer(record.Container(), bytes, sixteenBit)))
        return nullptr;
    // Ten bytes make five 16-bit indices but are refused as 32-bit ones, which take four bytes
    // each. No bytes at all pass this test.
    const std::size_t width = sixteenBit ? 2 : 4;
    if (bytes.size() % width != 0) {
        record.Refuse("index_stream", "holds " + std::to_string(bytes.size()) +
                                          " bytes, which are no whole number of " + std::to_string(width) +
                                          "-byte indices");
        return nullptr;
    }
    return BufferCache::Acquire(sixteenBit ? EIndexWidth::Bits16 : EIndexWidth::Bits32, std::move(bytes));
}

AutoPtr<ARefCounted> AIndexBufferSerializer::NewResourceInstance(Record& record) {
    const bool dynamic = record.Exchange(kDynamic, false);
    return MarkedDynamic(ReadBytes(record), dynamic);
}

void AVertexBufferSerializer::Fields(AVertexBuffer& buffer, Record& record) {
    if (record.IsReading()) return;

    record.Field(kDynamic, buffer.IsDynamic());
    record.Link(kFormat, buffer.VertexFormat());
    record.Field(kStreamCount, buffer.StreamCount());
    // A set stores no bytes of its own: VertexBufferSetSerializer links its streams, and each of
    // them brings its bytes.
    if (!InterfaceCast<VertexBufferSet>(&buffer))
        record.Check(record.Driver().GetMeshStream().Serialize(buffer, record.Container()));
}

AutoPtr<AVertexBuffer> AVertexBufferSerializer::ReadBytes(const AVertexFormat* format, Record& record) {
    std::vector<std::byte> bytes;
    if (!record.Check(record.Driver().GetMeshStream().DeserializeVertexBuffer(record.Container(), bytes)))
        return nullptr;
    // A format counts its size in words; the bytes must hold whole vertices.
    if (format && format->VertexSize() > 0 && bytes.size() % std::size_t(format->SizeInMemory()) != 0) {
        // With 32-byte vertices, 96 bytes hold three of them, while 100 are refused.
        record.Refuse("vertex_stream", "holds " + std::to_string(bytes.size()) +
                                           " bytes, which are no whole number of " +
                                           std::to_string(format->SizeInMemory()) + "-byte vertices");
        return nullptr;
    }
    // Without a format, or with one of size 0, the bytes cannot be split into vertices. The result
    // is then null, but the record does not fail for it here.
    return format && format->VertexSize() > 0 ? BufferCache::Acquire(*format, std::move(bytes)) : nullptr;
}

AutoPtr<ARefCounted> AVertexBufferSerializer::NewResourceInstance(Record& record) {
    const bool dynamic = record.Exchange(kDynamic, false);
    const auto format = record.Link<AVertexFormat>(kFormat, nullptr);
    // The count is not needed here, but taking it keeps a positional record in step with what
    // Fields wrote.
    record.Exchange(kStreamCount, 0);
    return MarkedDynamic(ReadBytes(format.Get(), record), dynamic);
}

void VertexBufferSetSerializer::Fields(VertexBufferSet& set, Record& record) {
    // Writing asks the set itself, since the line that stores this count is in
    // AVertexBufferSerializer::Fields; only reading touches the field here.
    const int count = record.IsWriting() ? set.StreamCount() : record.Count(kStreamCount, 0);
    if (count > VertexBufferSet::kMaxStreams) record.Fail("a vertex buffer set has too many streams");

    for (int i = 0; i < count && record.IsOk(); ++i) {
        const auto stream = record.Link(IndexedName("VertexBuffer:", i), set.Stream(i));
        // A stream that is itself a set counts as lacking, so sets do not nest.
        if (stream && !InterfaceCast<VertexBufferSet>(stream))
            set.AddStream(*stream);
        else if (record.IsReading())
            record.Fail("a vertex buffer set lacks a stream");
    }
}

// Leaves the stream count unread, because Fields takes it next.
AutoPtr<ARefCounted> VertexBufferSetSerializer::NewResourceInstance(Record& record) {
    const bool dynamic = record.Exchange(kDynamic, false);
    const auto format = record.Link<AVertexFormat>(kFormat, nullptr);
    return MarkedDynamic(Make<VertexBufferSet>(format.Get()), dynamic);
}

} // namespace QEL::Serialization
