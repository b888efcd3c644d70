#pragma once

#include <qel/platform/devices/buffers/AVertexBuffer.h>

namespace QEL::Devices {

/// One list of vertices spread over several plain buffers, its streams, which may have names. It has no bytes itself.
///
/// Its format always follows from the streams: their fields in order, a later stream winning a channel that two hold.
/// Its vertex count is that of the shortest stream.
///
/// Streams may be added and replaced while other threads read or draw the set. To allow that without a lock, a
/// replaced stream lives as long as the set: replace to gain channels, and edit a stream to change its values.
class VertexBufferSet : public Identified<VertexBufferSet, AVertexBuffer, "VertexBufferSet"> {
public:
    /// One of a device's streams is left for instance data.
    static constexpr int kMaxStreams = kMaxVertexStreams - 1;

    /// `format` is what the set reports until it has a stream.
    explicit VertexBufferSet(const AVertexFormat* format = nullptr);
    ~VertexBufferSet() override;

    /// False, with an error, for a stream that is a set itself or one too many.
    bool AddStream(AVertexBuffer& stream, const UString* name = nullptr);
    /// Like AddStream, but does nothing when the set has all of the stream's channels: another thread was first.
    bool AddStreamIfMissing(AVertexBuffer& stream);
    /// Keeps the name. False when there is no such stream or the new one is a set.
    bool ReplaceStream(int index, AVertexBuffer& stream);

    /// -1 when no stream has that name.
    int IndexOfStream(const UString* name) const;

private:
    struct Version;

    void Change(std::vector<AutoPtr<AVertexBuffer>> streams);

    mutable std::recursive_mutex mMutex;
    std::vector<std::unique_ptr<Version>> mVersions; ///< The last is the current one.
    std::vector<const UString*> mStreamNames;
};

} // namespace QEL::Devices
