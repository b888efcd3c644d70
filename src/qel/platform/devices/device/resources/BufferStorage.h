#pragma once

#include <qel/platform/devices/device/resources/DeviceResource.h>
#include <qel/platform/devices/device/resources/Versioned.h>

#include <cstddef>
#include <span>
#include <vector>

namespace QEL::Devices {

/// The width of one index; the value is its size in bytes.
enum class EIndexWidth : std::uint8_t { Bits16 = 2, Bits32 = 4 };

/// One version of the bytes of a vertex or index buffer. Once published by its BufferStorage it never changes.
class BufferData : public DeviceResource {
public:
    explicit BufferData(std::vector<std::byte> bytes) : mBytes(std::move(bytes)) {}

    std::span<const std::byte> Bytes() const { return mBytes; }

    /// The number of vertices that `count` indices from `first` on need: the largest of them plus one.
    /// The range must lie in the buffer. The answer for the whole buffer is remembered.
    std::uint64_t VerticesNeeded(EIndexWidth width, std::size_t first, std::size_t count) const;

private:
    friend class BufferStorage;

    /// Written only by the edit that makes this version, before it is published.
    std::vector<std::byte> mBytes;
    mutable std::atomic<std::uint64_t> mVerticesNeeded[2] = {}; ///< By width; 0 until asked.
};

/// The bytes behind a vertex or index buffer. They live in main memory, need no device, and are copied on write: a
/// recorded draw sees them as they were when it was recorded. Any number of threads may read and draw while one edits.
class BufferStorage : public Versioned<BufferData> {
public:
    BufferStorage() = default;
    explicit BufferStorage(std::vector<std::byte> bytes) { Assign(std::move(bytes)); }

    /// Replaces the contents.
    void Assign(std::vector<std::byte> bytes);

    /// The current contents, valid until the next Assign or EndEdit; hold a Snapshot to keep them longer.
    std::span<const std::byte> Bytes() const;

    /// A private copy of the contents to write into. Readers and draws see the old contents until the matching EndEdit.
    /// Nested calls share the copy. Out of memory it throws std::bad_alloc and no edit is open.
    std::span<std::byte> BeginEdit();
    /// Publishes the copy when the outermost edit ends. Throws nothing: the new version was made whole by BeginEdit.
    void EndEdit() noexcept;

private:
    /// The version that the open edit writes into; null while none is open, or while the contents are empty.
    std::shared_ptr<BufferData> mEdit;
    int mEditDepth = 0;
};

} // namespace QEL::Devices
