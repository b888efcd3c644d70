/*
 * Lays the bytes of vertex and index buffers end to end in numbered resources of the scene and
 * finds them again through a small record of numbers. Saving goes through Write, which opens a
 * part if none is open, appends the bytes and then writes the record. Loading transfers the same
 * record and either fetches the bytes at once, in Read, or wraps their place in a PageHandle, in
 * ReadHandle. A part stays open between calls, so consecutive buffers share it until the limit is
 * passed or Commit is called.
 */
#include <qel/serialization/drivers/MeshStreamSerializer.h>

#include <qel/platform/data/ZipPackage.h>
#include <qel/platform/devices/buffers/AIndexBuffer.h>
#include <qel/platform/devices/buffers/AVertexBuffer.h>
#include <qel/platform/objects/strings/Format.h>
#include <qel/serialization/drivers/IDataDriver.h>

namespace QEL::Serialization {

namespace {

std::string PartName(int number) {
    // Three digits are the minimum: 7 gives stream_mesh_007, and 1000 gives stream_mesh_1000.
    return FormatA("stream_mesh_%03d", number);
}

} // namespace

/// The record of one buffer.
struct MeshStreamSerializer::Place {
    // Indexes into values, in the order in which they are transferred. SixteenBit must stay last,
    // since a vertex record leaves it out by its count of 3.
    enum { Part, Offset, Size, SixteenBit };

    static Place OfVertices() { return {"vertex_stream", 3}; }
    static Place OfIndices(bool sixteenBit = false) { return {"index_stream", 4, {0, 0, 0, sixteenBit}}; }

    bool Transfer(Record& record) { return record.Values(name, values, count); }

    /// Every buffer is written at an even offset, and the width of indices is one of two.
    bool IsSound(Record& record) const {
        if (count > SixteenBit && values[SixteenBit] != 0 && values[SixteenBit] != 1)
            return record.Refuse(name, "gives the index width " + std::to_string(values[SixteenBit]) +
                                           ", which is neither 0 (32 bits) nor 1 (16 bits)");
        if (values[Offset] % 2 != 0)
            return record.Refuse(name, "gives the odd offset " + std::to_string(values[Offset]));
        return true;
    }

    /// Null when there is no such part or the numbers make no sense.
    std::unique_ptr<PageHandle> Handle(const IAsset* scene) const {
        auto part = scene ? scene->FindResource(PartName(values[Part])) : nullptr;
        // Negative numbers are turned away before they become std::size_t, where -1 would be a
        // huge offset.
        if (!part || values[Offset] < 0 || values[Size] < 0) return nullptr;
        return std::make_unique<PageHandle>(std::make_unique<ZQPDataReadStream>(std::move(part)), values[Offset],
                                            values[Size]);
    }

    std::string_view name;
    std::size_t count;
    std::int32_t values[4] = {};
};

bool ZQPDataReadStream::OpenForRead() {
    // The bytes are asked for at each opening, not at construction, so making a handle does not
    // request them. A resource without bytes opens as an empty stream.
    const std::string* bytes = mResource->Bytes();
    mBytes = bytes ? std::string_view(*bytes) : std::string_view();
    return MemoryReadStream::OpenForRead();
}

std::optional<std::vector<std::byte>> PageHandle::PageIn() const {
    mStream->OpenForRead();
    // Checked before the vector is allocated, so a damaged size cannot demand memory beyond what
    // the part holds: offset 60 and size 50 need an end of at least 110.
    if (mStream->RSeek(0, EStreamPosition::End) < mOffset + mSize) return std::nullopt;

    std::vector<std::byte> bytes(mSize);
    mStream->RSeek(mOffset, EStreamPosition::Start);
    const bool isWhole = mStream->Read(bytes.data(), mSize) == mSize;
    mStream->CloseForRead();
    return isWhole ? std::optional(std::move(bytes)) : std::nullopt;
}

ESerializerState MeshStreamSerializer::Serialize(const AVertexBuffer& buffer, IContainer* container) {
    return Write(buffer.Snapshot()->Bytes(), Place::OfVertices(), container);
}

ESerializerState MeshStreamSerializer::Serialize(const AIndexBuffer& buffer, IContainer* container) {
    return Write(buffer.Snapshot()->Bytes(), Place::OfIndices(buffer.Is16Bit()), container);
}

void MeshStreamSerializer::OpenUnusedPart(IAsset& scene) {
    // Parts already in the scene are kept: with 000 and 001 present, the new one is 002. Closing a
    // part does not reset the number.
    while (scene.FindResource(PartName(mPartNumber)))
        ++mPartNumber;
    mOpenPart = scene.CreateResource(PartName(mPartNumber));
    mOpenBytes = &mOpenPart->Rewrite();
}

ESerializerState MeshStreamSerializer::Write(std::span<const std::byte> bytes, Place place, IContainer* container) {
    IAsset* scene = mDriver.SceneGraphAsset();
    if (!scene || !std::in_range<std::int32_t>(bytes.size())) {
        mDriver.Fail(scene ? "a buffer is too large" : "there is no storage for buffers");
        return ESerializerState::Failed;
    }
    if (!mOpenPart) OpenUnusedPart(*scene);

    place.values[Place::Part] = mPartNumber;
    // Taken before the append, while the part's length is still this buffer's offset. A part left
    // open holds at most 0x40000000 bytes, so the offset fits in 32 bits.
    place.values[Place::Offset] = std::int32_t(mOpenBytes->size());
    place.values[Place::Size] = std::int32_t(bytes.size());
    *mOpenBytes += std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // With a limit of 100, buffers of 60 and 50 bytes share a part, at offsets 0 and 60; at 110
    // bytes it is closed, and the next buffer opens another.
    if (mOpenBytes->size() > mPartLimit) Commit();

    mDriver.Context().mWriteStream = mDriver.GetWriteStream();
    Record record(mDriver.Context(), container);
    return DoneIf(place.Transfer(record));
}

ESerializerState MeshStreamSerializer::Read(Place& place, IContainer* container, std::vector<std::byte>& bytes) {
    bytes.clear();
    mDriver.Context().mReadStream = mDriver.GetReadStream();
    Record record(mDriver.Context(), container);
    if (!place.Transfer(record)) return record.State();
    if (!place.IsSound(record)) return ESerializerState::Failed;

    const auto handle = place.Handle(mDriver.SceneGraphAsset());
    if (auto stored = handle ? handle->PageIn() : std::nullopt) {
        bytes = std::move(*stored);
        return ESerializerState::Done;
    }
    mDriver.Fail(PartName(place.values[Place::Part]) + " is damaged or does not hold a buffer's bytes");
    return ESerializerState::Failed;
}

ESerializerState MeshStreamSerializer::DeserializeVertexBuffer(IContainer* container, std::vector<std::byte>& bytes) {
    Place place = Place::OfVertices();
    return Read(place, container, bytes);
}

ESerializerState MeshStreamSerializer::DeserializeIndexBuffer(IContainer* container, std::vector<std::byte>& bytes,
                                                              bool& sixteenBit) {
    Place place = Place::OfIndices();
    const ESerializerState state = Read(place, container, bytes);
    // The values start at 0, so the flag is false when there was no record.
    sixteenBit = place.values[Place::SixteenBit] == 1;
    return state;
}

ESerializerState MeshStreamSerializer::ReadHandle(Place& place, IContainer* container,
                                                  std::unique_ptr<PageHandle>& handle) {
    handle.reset();
    if (!mDriver.ZQPDriver()) return ESerializerState::Failed;

    Record record(mDriver.Context(), container);
    if (!place.Transfer(record)) return record.State();

    // The range is not compared with the part's length here; PageIn does that once the bytes are
    // wanted.
    handle = place.Handle(mDriver.SceneGraphAsset());
    return DoneIf(handle != nullptr);
}

ESerializerState MeshStreamSerializer::DeSerializeVertexBuffer(IContainer* container,
                                                               std::unique_ptr<PageHandle>& handle) {
    Place place = Place::OfVertices();
    const ESerializerState state = ReadHandle(place, container, handle);
    // With a container, a missing vertex record is a failure, while the index variant passes the
    // record's state on.
    return container && !handle ? ESerializerState::Failed : state;
}

ESerializerState MeshStreamSerializer::DeSerializeIndexBuffer(IContainer* container,
                                                              std::unique_ptr<PageHandle>& handle) {
    Place place = Place::OfIndices();
    return ReadHandle(place, container, handle);
}

} // namespace QEL::Serialization
