#pragma once

#include <qel/platform/devices/device/resources/DeviceResource.h>
#include <qel/platform/devices/device/resources/Versioned.h>

#include <array>
#include <cstddef>
#include <span>
#include <vector>

namespace QEL::Devices {

/// The width of one index; the value is its size in bytes.
enum class EIndexWidth : std::uint8_t { Bits16 = 2, Bits32 = 4 };

/// Which records of a short run repeat the bytes of one before them, as the vertices of a mesh with a normal for each
/// face repeat their positions: the run's `count` records lie `stride` bytes apart from `offset` on, and the first
/// `size` bytes of each are compared.
struct RepeatedRecords {
    static constexpr std::size_t kMostRecords = 32;

    std::size_t offset = 0;
    std::size_t stride = 0;
    std::size_t size = 0;
    std::size_t count = 0;
    /// The number of records that repeat none before them, and each of those, in order.
    std::size_t distinctCount = 0;
    std::array<std::uint8_t, kMostRecords> distinct{};
    /// For each record, the place in `distinct` of the one whose bytes it has.
    std::array<std::uint8_t, kMostRecords> distinctOf{};
    /// Where the records compared are three floats, as positions are: whether the distinct ones are the eight corners
    /// of the box that they span, each once, to the bit, and all finite. If so, `boxCorners` holds that box's least x,
    /// y and z and then its greatest.
    bool areBoxCorners = false;
    std::array<float, 6> boxCorners{};
    /// Where they are: for each record, the number of its corner, whose bits 0, 1 and 2 choose the greatest x, y and z;
    /// and for each corner, the first record at it.
    std::array<std::uint8_t, kMostRecords> cornerOf{};
    std::array<std::uint8_t, 8> firstAtCorner{};
};

/// One version of the bytes of a vertex or index buffer. Once published by its BufferStorage it never changes.
class BufferData : public DeviceResource {
public:
    explicit BufferData(std::vector<std::byte> bytes) : mBytes(std::move(bytes)) {}
    ~BufferData();

    std::span<const std::byte> Bytes() const { return mBytes; }

    /// The number of vertices that `count` indices from `first` on need: the largest of them plus one.
    /// The range must lie in the buffer. The answer for the whole buffer is remembered.
    std::uint64_t VerticesNeeded(EIndexWidth width, std::size_t first, std::size_t count) const;

    /// The repeats of a run of at most `RepeatedRecords::kMostRecords` records that lies in the buffer; null for any
    /// other. The answer for the first run asked for is remembered, and lives as long as the data; others are null.
    /// Any thread may ask.
    const RepeatedRecords* Repeats(std::size_t offset, std::size_t stride, std::size_t size, std::size_t count) const {
        const RepeatedRecords* known = mRepeats.load(std::memory_order_acquire);
        if (!known) return FindRepeats(offset, stride, size, count);
        const bool isRun =
            known->offset == offset && known->stride == stride && known->size == size && known->count == count;
        return isRun ? known : nullptr;
    }

private:
    friend class BufferStorage;

    const RepeatedRecords* FindRepeats(std::size_t offset, std::size_t stride, std::size_t size,
                                       std::size_t count) const;

    /// Written only by the edit that makes this version, before it is published.
    std::vector<std::byte> mBytes;
    mutable std::atomic<std::uint64_t> mVerticesNeeded[2] = {}; ///< By width; 0 until asked.
    /// Owned; null until asked, then set once.
    mutable std::atomic<const RepeatedRecords*> mRepeats = nullptr;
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
