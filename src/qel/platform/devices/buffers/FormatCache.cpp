/*
 * Maps equal vertex formats to one shared object, looked up by signature or, as a shortcut, by
 * channel set. Each Acquire first looks under a shared lock and takes the exclusive one only on a
 * miss. The interleaved variant rearranges a copy and sends it down the same path.
 */
#include <qel/platform/devices/buffers/FormatCache.h>

#include <qel/platform/devices/system/ACacheManager.h>
#include <qel/platform/devices/system/Sys.h>

namespace QEL::Devices {

AVertexFormat* FormatCache::Acquire(EVertexFormat channels) {
    {
        const std::shared_lock reading(mMutex);
        const auto entry = mByChannels.find(channels);
        if (entry != mByChannels.end()) return entry->second;
    }
    const VertexFormat format(channels);
    const std::lock_guard lock(mMutex);
    // Found or made before it is listed, so that one that finds no memory lists nothing that a reader would take.
    AVertexFormat* const shared = FindOrAdd(format);
    // Does nothing if another thread listed the channels meanwhile. If it throws, the format is
    // still filed by signature, where the next call finds it. The plain pointer stays valid
    // because mBySignature holds the format and never drops an entry.
    mByChannels.emplace(channels, shared);
    return shared;
}

AVertexFormat* FormatCache::Acquire(const AVertexFormat& format) {
    {
        const std::shared_lock reading(mMutex);
        if (AVertexFormat* const shared = Find(format)) return shared;
    }
    // Another thread may add the format between the two locks, so FindOrAdd searches again.
    const std::lock_guard lock(mMutex);
    return FindOrAdd(format);
}

// The caller holds the lock, shared or exclusive. Different formats may have the same signature,
// so only Equals decides.
AVertexFormat* FormatCache::Find(const AVertexFormat& format) const {
    for (auto [entry, end] = mBySignature.equal_range(format.Signature()); entry != end; ++entry)
        if (entry->second->Equals(format)) return entry->second.Get();
    return nullptr;
}

AVertexFormat* FormatCache::FindOrAdd(const AVertexFormat& format) {
    if (AVertexFormat* const shared = Find(format)) return shared;

    const AutoPtr<AVertexFormat> copy = Make<VertexFormat>(format);
    // Done before the copy is listed, so that no reader meets a format without its layouts.
    copy->InternLayouts();
    mBySignature.emplace(copy->Signature(), copy);
    return copy.Get();
}

AVertexFormat* AcquireFormat(EVertexFormat channels) {
    return Sys::Caches().Get<FormatCache>().Acquire(channels);
}

AVertexFormat* AcquireFormat(const AVertexFormat& format) {
    return Sys::Caches().Get<FormatCache>().Acquire(format);
}

AVertexFormat* AcquireInterleavedFormat(const AVertexFormat& format) {
    const bool isShared = format.VertexLayout() != nullptr;
    if (isShared && format.IsInterleaved()) return const_cast<AVertexFormat*>(&format);

    VertexFormat interleaved(format);
    interleaved.Interleave();
    return AcquireFormat(interleaved);
}

} // namespace QEL::Devices
