#pragma once

#include <qel/platform/devices/buffers/AIndexBuffer.h>
#include <qel/platform/devices/buffers/AVertexBuffer.h>

#include <qel/platform/objects/threads/Mutex.h>

#include <shared_mutex>
#include <unordered_map>

namespace QEL::Devices {

/// Makes buffers, and keeps those that are added to it by name until they are removed or the cache is destroyed.
/// Buffers need no device, so one cache serves the process. Thread-safe: threads look in it together, and wait only
/// while a buffer is filed or removed.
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
        // Cast while the cache holds the buffer, so that only the answer is counted: every node of a shared form
        // looks here, and each count is a write to a line that all the walkers share.
        const std::shared_lock lock(mMutex);
        return AutoPtr(InterfaceCast<Buffer>(FindFiled(name)));
    }

    /// The `Buffer` of that name, or else what `make()` answers, which is named and filed. Threads that ask at once all
    /// get the same one.
    template <class Buffer, class Maker>
    AutoPtr<Buffer> FindOrAdd(const UString* name, const Maker& make) {
        if (AutoPtr<Buffer> found = Find<Buffer>(name)) return found;

        const std::lock_guard making(mMakeMutex);
        AutoPtr<Buffer> buffer = Find<Buffer>(name);
        if (buffer) return buffer;

        buffer = make();
        buffer->Name(name);
        Add(*buffer);
        return buffer;
    }

    int Count() const;

private:
    /// Null when nothing has that name. Lives while the caller holds the map's lock.
    ABuffer* FindFiled(const UString* name) const;

    /// Held while a maker makes, which may make and file further buffers.
    Threads::Mutex mMakeMutex;
    /// Guards the map alone; never held while a buffer is made or destroyed.
    mutable Threads::ReadMostlyMutex mMutex;
    std::unordered_map<const UString*, AutoPtr<ABuffer>> mBuffers;
};

} // namespace QEL::Devices
