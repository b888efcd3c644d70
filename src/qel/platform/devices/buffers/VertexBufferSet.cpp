#include <qel/platform/devices/buffers/VertexBufferSet.h>

#include <qel/platform/devices/buffers/FormatCache.h>
#include <qel/platform/devices/system/Sys.h>
#include <qel/platform/objects/support/Containers.h>

#include <algorithm>

namespace QEL::Devices {
namespace {

bool CanBeStream(const AVertexBuffer& buffer) {
    if (!InterfaceCast<VertexBufferSet>(&buffer)) return true;

    Sys::Error(L"A vertex buffer set cannot be a stream of another.");
    return false;
}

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
    std::vector<AutoPtr<AVertexBuffer>> owned;
    std::vector<AVertexBuffer*> buffers;
    std::vector<VertexStream> bindings;
    StreamTable table;
};

VertexBufferSet::VertexBufferSet(const AVertexFormat* format) : Identified(std::vector<std::byte>()) {
    StreamTable& table = mVersions.emplace_back(std::make_unique<Version>())->table;
    if (format) table.format = AcquireFormat(*format);
    Publish(table);
}

VertexBufferSet::~VertexBufferSet() = default;

bool VertexBufferSet::AddStream(AVertexBuffer& stream, const UString* name) {
    if (!CanBeStream(stream)) return false;

    const std::lock_guard lock(mMutex);
    if (StreamCount() == kMaxStreams) {
        Sys::Error(L"A vertex buffer set has too many streams.");
        return false;
    }

    auto streams = mVersions.back()->owned;
    streams.emplace_back(&stream);
    mStreamNames.push_back(name);
    Change(std::move(streams));
    return true;
}

bool VertexBufferSet::AddStreamIfMissing(AVertexBuffer& stream) {
    if (!CanBeStream(stream)) return false;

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

void VertexBufferSet::Change(std::vector<AutoPtr<AVertexBuffer>> streams) {
    Version& version = *mVersions.emplace_back(std::make_unique<Version>());
    version.owned = std::move(streams);

    int vertexCount = version.owned.front()->VertexCount();
    for (const auto& stream : version.owned) {
        version.buffers.push_back(stream.Get());
        version.bindings.push_back(stream->Streams().bindings.front());
        vertexCount = std::min(vertexCount, stream->VertexCount());
    }

    version.table = {CombinedFormat(version.buffers), vertexCount, version.buffers, version.bindings};
    Publish(version.table);
}

} // namespace QEL::Devices
