#pragma once

#include <qel/platform/devices/buffers/VertexFormat.h>

#include <qel/platform/objects/threads/Mutex.h>

#include <mutex>
#include <unordered_map>

namespace QEL::Devices {

/// Keeps one immutable format for all equal ones, until it is destroyed. Formats need no device, so one cache serves
/// the process; the AcquireFormat functions reach it. Thread-safe: threads find formats together, and wait only while
/// a new one is added.
class FormatCache {
public:
    AVertexFormat* Acquire(EVertexFormat channels);
    /// The cache keeps a copy, never the argument.
    AVertexFormat* Acquire(const AVertexFormat& format);

private:
    AVertexFormat* Find(const AVertexFormat& format) const;
    AVertexFormat* FindOrAdd(const AVertexFormat& format);

    mutable Threads::ReadMostlyMutex mMutex;
    std::unordered_multimap<std::uint32_t, AutoPtr<AVertexFormat>> mBySignature;
    std::unordered_map<EVertexFormat, AVertexFormat*> mByChannels;
};

/// The shared format, which the system keeps until it shuts down; never null. A format that is new and finds no memory
/// throws std::bad_alloc (callers hold no failure answer), and the next call tries to make it again.
AVertexFormat* AcquireFormat(EVertexFormat channels);
AVertexFormat* AcquireFormat(const AVertexFormat& format);
/// The shared format that has the same fields in one stream. Takes no lock when that is `format` itself.
AVertexFormat* AcquireInterleavedFormat(const AVertexFormat& format);

} // namespace QEL::Devices
