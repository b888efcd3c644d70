#pragma once

#include <qel/serialization/SerializationContext.h>

#include <optional>
#include <span>

namespace QEL::Devices {
class AIndexBuffer;
class AVertexBuffer;
} // namespace QEL::Devices

namespace QEL::Serialization {

/// A resource as a stream. It keeps the resource, and with it the package's file, alive.
class ZQPDataReadStream : public MemoryReadStream {
public:
    explicit ZQPDataReadStream(std::shared_ptr<IResource> resource) : mResource(std::move(resource)) {}

    bool OpenForRead() override;

private:
    std::shared_ptr<IResource> mResource;
};

/// A run of stored bytes that is read only when asked for. It may outlive its driver and its package, but shares their
/// rule of one thread at a time.
class PageHandle {
public:
    PageHandle(std::unique_ptr<IReadDataStream> stream, std::size_t offset, std::size_t size)
        : mStream(std::move(stream)), mOffset(offset), mSize(size) {}

    std::size_t Size() const { return mSize; }
    /// Nothing when the package does not hold them all.
    std::optional<std::vector<std::byte>> PageIn() const;

private:
    std::unique_ptr<IReadDataStream> mStream;
    std::size_t mOffset;
    std::size_t mSize;
};

/// Packs the bytes of all buffers of a save into a few resources, "stream_mesh_000" and so on. The buffer's container,
/// or the archive's stream, gets only a record: part, offset, size and, for indices, whether they have 16 bits.
class MeshStreamSerializer {
public:
    static constexpr std::size_t kDefaultPartLimit = 0x40000000;

    explicit MeshStreamSerializer(IDataDriver& driver) : mDriver(driver) {}

    /// A part is closed once it is larger than this. A buffer is never split.
    void PartLimit(std::size_t bytes) { mPartLimit = std::min(bytes, kDefaultPartLimit); }

    ESerializerState Serialize(const AVertexBuffer& buffer, IContainer* container);
    ESerializerState Serialize(const AIndexBuffer& buffer, IContainer* container);
    /// Closes the part that is being written.
    void Commit() { mOpenPart.reset(); }

    /// A container without a record is `Done`, with no bytes. A record that points outside its part fails.
    ESerializerState DeserializeVertexBuffer(IContainer* container, std::vector<std::byte>& bytes);
    ESerializerState DeserializeIndexBuffer(IContainer* container, std::vector<std::byte>& bytes, bool& sixteenBit);

    /// Both fail in an archive. No container is `Done`, with no handle; so is a missing record of indices.
    ESerializerState DeSerializeVertexBuffer(IContainer* container, std::unique_ptr<PageHandle>& handle);
    ESerializerState DeSerializeIndexBuffer(IContainer* container, std::unique_ptr<PageHandle>& handle);

private:
    struct Place;

    ESerializerState Write(std::span<const std::byte> bytes, Place place, IContainer* container);
    ESerializerState Read(Place& place, IContainer* container, std::vector<std::byte>& bytes);
    ESerializerState ReadHandle(Place& place, IContainer* container, std::unique_ptr<PageHandle>& handle);
    void OpenUnusedPart(IAsset& scene);

    IDataDriver& mDriver;
    std::size_t mPartLimit = kDefaultPartLimit;
    int mPartNumber = 0;
    std::shared_ptr<IResource> mOpenPart;
    std::string* mOpenBytes = nullptr;
};

} // namespace QEL::Serialization
