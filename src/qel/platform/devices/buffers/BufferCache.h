#pragma once

#include <qel/platform/devices/buffers/AIndexBuffer.h>
#include <qel/platform/devices/buffers/AVertexBuffer.h>

#include <unordered_map>

namespace QEL::Devices {

/// Makes buffers, and keeps those that are added to it by name until they are removed or the cache is destroyed.
/// Buffers need no device, so one cache serves the process. Thread-safe.
class BufferCache {
public:
    /// The system's cache, emptied at shut-down.
    static BufferCache& Shared();

    /// A new plain buffer of as many whole vertices or indices as `bytes` holds, which may be none. It is in no cache.
    static AutoPtr<AVertexBuffer> Acquire(const AVertexFormat& format, std::vector<std::byte> bytes);
    static AutoPtr<AIndexBuffer> Acquire(EIndexWidth width, std::vector<std::byte> bytes);

    /// Files the buffer under its name, in the place of any other of that name. False when it has no name.
    bool Add(ABuffer& buffer);
    /// False when nothing has that name.
    bool Remove(const UString* name);

    /// Null when nothing has that name, or something other than a `Buffer`.
    template <class Buffer = ABuffer>
    AutoPtr<Buffer> Find(const UString* name) const {
        return InterfaceCast<Buffer>(FindBuffer(name));
    }

    /// The `Buffer` of that name, or else what `make()` answers, which is named and filed. Threads that ask at once all
    /// get the same one.
    template <class Buffer, class Maker>
    AutoPtr<Buffer> FindOrAdd(const UString* name, const Maker& make) {
        const std::lock_guard lock(mMutex);
        AutoPtr<Buffer> buffer = Find<Buffer>(name);
        if (buffer) return buffer;

        buffer = make();
        buffer->Name(name);
        Add(*buffer);
        return buffer;
    }

    int Count() const;

private:
    AutoPtr<ABuffer> FindBuffer(const UString* name) const;

    mutable std::recursive_mutex mMutex;
    std::unordered_map<const UString*, AutoPtr<ABuffer>> mBuffers;
};

} // namespace QEL::Devices
