/*
 * Keeps the bytes of vertex and index buffers as versions that stay fixed once published, and
 * works out facts about a version when first asked. The inline lookups in the header come here
 * only while their slot is still empty; the answer is then built aside and published with one
 * atomic exchange, so readers take no lock. Triangles are placed through the repeats of the
 * vertices they index, so those must be found first. Edits write into a private copy, which
 * replaces the current version when the outermost edit ends.
 */
#include <qel/platform/devices/device/resources/BufferStorage.h>
#include <qel/platform/objects/support/CodePlacement.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>
#include <optional>

namespace QEL::Devices {
namespace {

template <class Index>
std::uint64_t LargestPlusOne(std::span<const std::byte> bytes) {
    // The bytes are copied out because nothing here promises their alignment for Index. Widening
    // before adding one keeps a 32-bit index of 4294967295 from wrapping to 0. The length must be
    // a multiple of the index size, or the last copy would read past the end.
    Index largest = 0;
    for (std::size_t offset = 0; offset < bytes.size(); offset += sizeof(Index)) {
        Index index;
        std::memcpy(&index, bytes.data() + offset, sizeof index);
        largest = std::max(largest, index);
    }
    return bytes.empty() ? 0 : std::uint64_t(largest) + 1;
}

bool IsRun(const RepeatedRecords& run, std::size_t offset, std::size_t stride, std::size_t size, std::size_t count) {
    return run.offset == offset && run.stride == stride && run.size == size && run.count == count;
}

/// Sets `areBoxCorners` and `boxCorners` of a run whose distinct records are read at `at`.
template <class At>
void FindBoxCorners(RepeatedRecords& run, const At& at) {
    constexpr std::size_t kCorners = 8;
    if (run.size != 3 * sizeof(float) || run.distinctCount != kCorners) return;

    std::array<std::array<float, 3>, kCorners> points;
    for (std::size_t place = 0; place < kCorners; ++place)
        std::memcpy(points[place].data(), at(run.distinct[place]), sizeof points[place]);
    std::array<float, 3> least = points[0], greatest = points[0];
    for (const auto& point : points) {
        for (std::size_t axis = 0; axis < 3; ++axis) {
            // NaN would make the least and greatest depend on the order of the points.
            if (!std::isfinite(point[axis])) return;
            least[axis] = std::min(least[axis], point[axis]);
            greatest[axis] = std::max(greatest[axis], point[axis]);
        }
    }

    // Bits are compared because 0.0 and -0.0 are equal as floats but not as bytes, and the records
    // were told apart by their bytes.
    const auto bits = [](float value) { return std::bit_cast<std::uint32_t>(value); };
    unsigned seen = 0;
    std::array<std::uint8_t, kCorners> cornerOfPlace{};
    for (std::size_t place = 0; place < kCorners; ++place) {
        // A point with the greatest x, the least y and the greatest z gets 1 + 4 = corner 5. A
        // coordinate that is neither extreme ends the search, and the run keeps its defaults, so
        // PlaceOf falls back to distinctOf.
        unsigned corner = 0;
        for (std::size_t axis = 0; axis < 3; ++axis) {
            if (bits(points[place][axis]) == bits(greatest[axis]))
                corner |= 1u << axis;
            else if (bits(points[place][axis]) != bits(least[axis]))
                return;
        }
        seen |= 1u << corner;
        cornerOfPlace[place] = static_cast<std::uint8_t>(corner);
    }
    if (seen != (1u << kCorners) - 1) return;
    run.areBoxCorners = true;
    run.boxCorners = {least[0], least[1], least[2], greatest[0], greatest[1], greatest[2]};
    run.hasZeroCorner = std::ranges::any_of(run.boxCorners, [](float corner) { return corner == 0; });
    for (std::size_t record = 0; record < run.count; ++record)
        run.cornerOf[record] = cornerOfPlace[run.distinctOf[record]];
    for (std::size_t place = 0; place < kCorners; ++place)
        run.firstAtCorner[cornerOfPlace[place]] = run.distinct[place];
}

RepeatedRecords RepeatsIn(std::span<const std::byte> bytes, std::size_t offset, std::size_t stride, std::size_t size,
                          std::size_t count) {
    static std::atomic<std::uint64_t> sStamps = 0;
    // Counting up before use makes 1 the first stamp, so none equals the 0 of a default
    // PlacedTriangles.
    RepeatedRecords run{.stamp = ++sStamps, .offset = offset, .stride = stride, .size = size, .count = count};
    const auto at = [&](std::size_t record) { return bytes.data() + offset + record * stride; };
    // Records with the bytes A, B, A, C give distinct 0, 1, 3 and distinctOf 0, 1, 0, 2. The
    // caller's limit of 32 records keeps the arrays in range and the narrowing to a byte lossless.
    for (std::size_t record = 0; record < count; ++record) {
        std::size_t known = 0;
        while (known < run.distinctCount && std::memcmp(at(run.distinct[known]), at(record), size) != 0)
            ++known;
        if (known == run.distinctCount) run.distinct[run.distinctCount++] = static_cast<std::uint8_t>(record);
        run.distinctOf[record] = static_cast<std::uint8_t>(known);
    }
    FindBoxCorners(run, at);
    return run;
}

template <class Index>
std::optional<PlacedTriangles> PlacedIn(std::span<const std::byte> bytes, const RepeatedRecords& repeats,
                                        std::size_t count) {
    PlacedTriangles placed{.repeatsStamp = repeats.stamp, .width = EIndexWidth(sizeof(Index)), .count = count};
    const auto& placeOf = repeats.PlaceOf();
    for (std::size_t triangle = 0; triangle < count; ++triangle) {
        for (std::size_t corner = 0; corner < 3; ++corner) {
            Index index;
            std::memcpy(&index, bytes.data() + (3 * triangle + corner) * sizeof index, sizeof index);
            // This also guards the lookup below, as entries of placeOf from the count on name no
            // record.
            if (index >= repeats.count) return std::nullopt;
            placed.places[corner][triangle] = placeOf[index];
        }
    }
    return placed;
}

} // namespace

BufferData::~BufferData() {
    // No other thread may still use the object here, so relaxed loads are enough.
    delete mRepeats.load(std::memory_order_relaxed);
    delete mTriangles.load(std::memory_order_relaxed);
}

const PlacedTriangles* BufferData::PlaceTriangles(const RepeatedRecords& repeats, EIndexWidth width,
                                                  std::size_t count) const {
    // Testing the count first keeps the product small: at most 3 * 16 * 4 = 192 bytes. A refusal
    // publishes nothing, so the slot stays free for a later request.
    if (count > PlacedTriangles::kMostTriangles || 3 * count * std::size_t(width) > mBytes.size()) return nullptr;
    const auto placed = width == EIndexWidth::Bits16 ? PlacedIn<std::uint16_t>(mBytes, repeats, count)
                                                     : PlacedIn<std::uint32_t>(mBytes, repeats, count);
    if (!placed) return nullptr;

    // Of two threads that place them at once, the first to publish keeps its answer; both are the same.
    auto* found = new (std::nothrow) PlacedTriangles(*placed);
    if (!found) return nullptr;
    const PlacedTriangles* known = nullptr;
    if (!mTriangles.compare_exchange_strong(known, found, std::memory_order_acq_rel, std::memory_order_acquire)) {
        delete found;
        // The failed exchange left the winner's answer in `known`. It may belong to a different
        // request, so it is matched before it is given out.
        const bool isRun = known->repeatsStamp == repeats.stamp && known->width == width && known->count == count;
        return isRun ? known : nullptr;
    }
    return found;
}

QEL_PICK_ROAD std::uint64_t BufferData::VerticesNeeded(EIndexWidth width, std::size_t first, std::size_t count) const {
    const bool isShort = width == EIndexWidth::Bits16;
    // All the indices that the bytes hold, told without a division.
    const std::size_t bytes = count * std::size_t(width);
    // With 11 bytes of 16-bit indices, a count of 5 leaves 1 byte and is whole, while 4 leaves 3
    // and is not. `first` needs no test, since a range that lies in the buffer and takes in every
    // index can only start at 0.
    const bool isWhole = bytes <= mBytes.size() && mBytes.size() - bytes < std::size_t(width);
    std::atomic<std::uint64_t>& remembered = mVerticesNeeded[isShort];
    if (const std::uint64_t known = remembered.load(std::memory_order_relaxed); known != 0 && isWhole) return known;

    const auto range = Bytes().subspan(first * std::size_t(width), count * std::size_t(width));
    const std::uint64_t needed = isShort ? LargestPlusOne<std::uint16_t>(range) : LargestPlusOne<std::uint32_t>(range);
    if (isWhole) remembered.store(needed, std::memory_order_relaxed);
    return needed;
}

const RepeatedRecords* BufferData::FindRepeats(std::size_t offset, std::size_t stride, std::size_t size,
                                               std::size_t count) const {
    // A zero count is refused before count - 1 could wrap. The last record needs only its compared
    // bytes: 24 records of stride 32 and size 12 from offset 0 need 23 * 32 + 12 = 748.
    const bool fits = count > 0 && count <= RepeatedRecords::kMostRecords && size <= stride &&
                      offset + (count - 1) * stride + size <= mBytes.size();
    if (!fits) return nullptr;

    // Of two threads that find them at once, the first to publish keeps its answer; both are the same.
    auto* found = new (std::nothrow) RepeatedRecords(RepeatsIn(mBytes, offset, stride, size, count));
    if (!found) return nullptr;
    const RepeatedRecords* known = nullptr;
    if (!mRepeats.compare_exchange_strong(known, found, std::memory_order_acq_rel, std::memory_order_acquire)) {
        delete found;
        return IsRun(*known, offset, stride, size, count) ? known : nullptr;
    }
    return found;
}

void BufferStorage::Assign(std::vector<std::byte> bytes) {
    // Empty contents are published as null, which Bytes and BeginEdit both turn into an empty
    // span.
    Publish(bytes.empty() ? nullptr : std::make_shared<BufferData>(std::move(bytes)));
}

std::span<const std::byte> BufferStorage::Bytes() const {
    const auto current = Snapshot();
    return current ? current->Bytes() : std::span<const std::byte>();
}

std::span<std::byte> BufferStorage::BeginEdit() {
    if (mEditDepth == 0) {
        // The whole new version, control block and all, is made here, where a failure can still be thrown to the
        // caller, so that ending the edit (in a destructor) needs no memory.
        const auto current = Snapshot();
        if (current && !current->Bytes().empty()) {
            const auto bytes = current->Bytes();
            mEdit = std::make_shared<BufferData>(std::vector<std::byte>(bytes.begin(), bytes.end()));
        }
    }
    // Counted only after the copy exists, so an allocation that throws leaves the depth at 0.
    ++mEditDepth;
    return mEdit ? std::span<std::byte>(mEdit->mBytes) : std::span<std::byte>();
}

void BufferStorage::EndEdit() noexcept {
    if (mEditDepth <= 0) return;
    // Emptying mEdit gives up the writable reference to what is now published, and makes the next
    // outermost edit start from a fresh copy.
    if (--mEditDepth == 0) Publish(std::exchange(mEdit, nullptr));
}

} // namespace QEL::Devices
