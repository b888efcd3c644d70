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

    /// Of this answer alone, never given to another in the process.
    std::uint64_t stamp = 0;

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
    /// Where they are: whether any of `boxCorners` is a zero, of either sign.
    bool hasZeroCorner = false;
    /// Where they are: for each record, the number of its corner, whose bits 0, 1 and 2 choose the greatest x, y and z;
    /// and for each corner, the first record at it.
    std::array<std::uint8_t, kMostRecords> cornerOf{};
    std::array<std::uint8_t, 8> firstAtCorner{};

    /// The place that names a record as a point: its corner where the distinct records are a box's corners, else its
    /// place in `distinct`.
    const std::array<std::uint8_t, kMostRecords>& PlaceOf() const { return areBoxCorners ? cornerOf : distinctOf; }
};

/// The triangles of a short list of them, read through an index buffer, with each corner named by the place that the
/// repeats of the vertices give it (`RepeatedRecords::PlaceOf`): corner k of triangle i at `places[k][i]`, 0 beyond
/// the count, so that each row can be read as one run of lanes.
struct PlacedTriangles {
    static constexpr std::size_t kMostTriangles = 16;

    /// Those of the repeats that name the places.
    std::uint64_t repeatsStamp = 0;
    EIndexWidth width = EIndexWidth::Bits16;
    std::size_t count = 0;
    alignas(16) std::array<std::array<std::uint8_t, kMostTriangles>, 3> places{};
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

    /// The first `count` triangles of these indices, of `width`, each corner named by its place in `repeats`, the
    /// repeats of the vertices that they index. Null where there are more than `PlacedTriangles::kMostTriangles`, where
    /// an index lies beyond the repeats' records, or where another run of repeats was asked for first: the answer for
    /// the first asked for is remembered, and lives as long as the data. Any thread may ask.
    const PlacedTriangles* TrianglesPlaced(const RepeatedRecords& repeats, EIndexWidth width, std::size_t count) const {
        const PlacedTriangles* known = mTriangles.load(std::memory_order_acquire);
        if (!known) return PlaceTriangles(repeats, width, count);
        const bool isRun = known->repeatsStamp == repeats.stamp && known->width == width && known->count == count;
        return isRun ? known : nullptr;
    }

private:
    friend class BufferStorage;

    const PlacedTriangles* PlaceTriangles(const RepeatedRecords& repeats, EIndexWidth width, std::size_t count) const;
    const RepeatedRecords* FindRepeats(std::size_t offset, std::size_t stride, std::size_t size,
                                       std::size_t count) const;

    /// Written only by the edit that makes this version, before it is published.
    std::vector<std::byte> mBytes;
    mutable std::atomic<std::uint64_t> mVerticesNeeded[2] = {}; ///< By width; 0 until asked.
    /// Owned; null until asked, then set once.
    mutable std::atomic<const RepeatedRecords*> mRepeats = nullptr;
    /// Owned; null until asked, then set once.
    mutable std::atomic<const PlacedTriangles*> mTriangles = nullptr;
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
