/*
 * Each change to the streams builds a complete new Version, with its own table of format, vertex
 * count, buffers and bindings, and publishes that table once it is whole. Earlier versions stay in
 * mVersions, so a reader that already took a table can go on using it without a lock. Writers hold
 * the mutex, copy the current list of owned streams, alter the copy and hand it to Change.
 */
#include <qel/platform/devices/buffers/VertexBufferSet.h>

#include <qel/platform/devices/buffers/FormatCache.h>
#include <qel/platform/devices/system/Sys.h>
#include <qel/platform/objects/support/Containers.h>

#include <algorithm>
#include <array>
#include <span>

namespace QEL::Devices {
namespace {

// Change copies just the first binding of a stream, so a set used as a stream would lose its other
// bindings.
bool CanBeStream(const AVertexBuffer& buffer) {
    if (!InterfaceCast<VertexBufferSet>(&buffer)) return true;

    Sys::Error(L"A vertex buffer set cannot be a stream of another.");
    return false;
}

// If stream 0 holds positions and colors and stream 1 holds colors, the result takes positions
// from stream 0 and colors from stream 1. Offsets stay unchanged, as they count from the start of
// the vertex in its own stream.
AVertexFormat* CombinedFormat(std::span<AVertexBuffer* const> streams) {
    if (streams.size() == 1) return streams[0]->VertexFormat();

    VertexFormat combined;
    for (std::size_t index = 0; index < streams.size(); ++index) {
        for (VertexField field : streams[index]->VertexFormat()->Fields()) {
            const auto holdsField = [&](auto* stream) { return stream->VertexFormat()->HasField(field.Usage()); };
            if (std::ranges::any_of(streams.subspan(index + 1), holdsField)) continue;

            field.mStreamIndex = std::int16_t(index);
            combined.AddField(field);
        }
    }
    return AcquireFormat(combined);
}

} // namespace

struct VertexBufferSet::Version {
    /// Most sets have a stream or two, whose tables then take no allocation of their own.
    static constexpr std::size_t kFew = 2;

    // These references keep alive the buffers that the table names by raw pointer, even after a
    // later version has replaced one.
    std::vector<AutoPtr<AVertexBuffer>> owned;
    std::array<AVertexBuffer*, kFew> fewBuffers{};
    std::array<VertexStream, kFew> fewBindings{};
    std::vector<AVertexBuffer*> moreBuffers;
    std::vector<VertexStream> moreBindings;
    StreamTable table;
};

VertexBufferSet::VertexBufferSet(const AVertexFormat* format) : Identified(std::vector<std::byte>()) {
    // The first stream brings the second version.
    mVersions.reserve(2);
    StreamTable& table = mVersions.emplace_back(std::make_unique<Version>())->table;
    if (format) table.format = AcquireFormat(*format);
    Publish(table);
}

VertexBufferSet::~VertexBufferSet() = default;

bool VertexBufferSet::AddStream(AVertexBuffer& stream, const UString* name) {
    if (!CanBeStream(stream)) return false;

    // The mutex is recursive because AddStreamIfMissing calls this method while holding it.
    const std::lock_guard lock(mMutex);
    if (StreamCount() == kMaxStreams) {
        Sys::Error(L"A vertex buffer set has too many streams.");
        return false;
    }

    auto streams = mVersions.back()->owned;
    streams.emplace_back(&stream);
    // Names grow in step with the streams, so an index into one list fits the other.
    mStreamNames.push_back(name);
    Change(std::move(streams));
    return true;
}

bool VertexBufferSet::AddStreamIfMissing(AVertexBuffer& stream) {
    if (!CanBeStream(stream)) return false;

    // The check and the addition share one lock; otherwise two threads could both find a channel
    // missing and both add it.
    const std::lock_guard lock(mMutex);
    const auto isHeld = [&](const VertexField& field) { return StreamOf(field.Usage()) != nullptr; };
    return std::ranges::all_of(stream.VertexFormat()->Fields(), isHeld) || AddStream(stream);
}

bool VertexBufferSet::ReplaceStream(int index, AVertexBuffer& stream) {
    const std::lock_guard lock(mMutex);
    if (!Stream(index) || !CanBeStream(stream)) return false;

    auto streams = mVersions.back()->owned;
    streams[index] = &stream;
    Change(std::move(streams));
    return true;
}

int VertexBufferSet::IndexOfStream(const UString* name) const {
    const std::lock_guard lock(mMutex);
    return IndexOf(mStreamNames, name);
}

// Needs at least one stream, since the count starts from the first: streams of 100 and 80 vertices
// give 80.
void VertexBufferSet::Change(std::vector<AutoPtr<AVertexBuffer>> streams) {
    Version& version = *mVersions.emplace_back(std::make_unique<Version>());
    version.owned = std::move(streams);

    const std::size_t count = version.owned.size();
    const bool isFew = count <= Version::kFew;
    // Sized before the spans are taken, because resizing later could move the elements they point
    // to.
    if (!isFew) {
        version.moreBuffers.resize(count);
        version.moreBindings.resize(count);
    }
    const std::span buffers(isFew ? version.fewBuffers.data() : version.moreBuffers.data(), count);
    const std::span bindings(isFew ? version.fewBindings.data() : version.moreBindings.data(), count);

    int vertexCount = version.owned.front()->VertexCount();
    for (std::size_t index = 0; index < count; ++index) {
        const AutoPtr<AVertexBuffer>& stream = version.owned[index];
        buffers[index] = stream.Get();
        bindings[index] = stream->Streams().bindings.front();
        vertexCount = std::min(vertexCount, stream->VertexCount());
    }

    version.table = {CombinedFormat(buffers), vertexCount, buffers, bindings};
    // Comes last, as readers without the lock may use the table from here on.
    Publish(version.table);
}

} // namespace QEL::Devices
