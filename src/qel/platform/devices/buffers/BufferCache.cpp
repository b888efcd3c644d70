/*
 * Turns raw bytes into vertex and index buffers, and files named buffers in a locked map. Both
 * Acquire functions cut the bytes down to whole records before a plain buffer takes them over, and
 * leave filing to Add. The map is read under a shared lock and changed under an exclusive one, and
 * a buffer that leaves it is let go after the unlocking.
 */
#include <qel/platform/devices/buffers/BufferCache.h>

#include <qel/platform/devices/buffers/FormatCache.h>
#include <qel/platform/devices/system/ACacheManager.h>
#include <qel/platform/devices/system/Sys.h>

namespace QEL::Devices {
namespace {

// The ids of these two are the keys under which packages store buffers.

class PlainVertexBuffer : public Identified<PlainVertexBuffer, AVertexBuffer, "VertexBufferGL"> {
public:
    PlainVertexBuffer(AVertexFormat& format, int vertexCount, std::vector<std::byte> bytes)
        : Identified(std::move(bytes)),
          mBinding{&Storage(), format.VertexLayout()},
          mTable{&format, vertexCount, {&mSelf, 1}, {&mBinding, 1}} {
        Publish(mTable);
    }

private:
    // The table points at this member and the next, so both are declared, and thus initialised,
    // before it.
    AVertexBuffer* const mSelf = this;
    const VertexStream mBinding;
    const StreamTable mTable;
};

class PlainIndexBuffer : public Identified<PlainIndexBuffer, AIndexBuffer, "IndexBufferGL"> {
public:
    PlainIndexBuffer(EIndexWidth width, std::vector<std::byte> bytes) : Identified(width, std::move(bytes)) {}
};

/// Drops the bytes of a last, incomplete record and answers the number of whole ones.
int KeepWholeRecords(std::vector<std::byte>& bytes, std::size_t recordSize) {
    // With records of 32 bytes, 100 bytes give 3 and are cut to 96. A record size of 0 gives no
    // records instead of a division by zero.
    const std::size_t count = recordSize > 0 ? bytes.size() / recordSize : 0;
    bytes.resize(count * recordSize);
    return int(count);
}

} // namespace

BufferCache& BufferCache::Shared() {
    return Sys::Caches().Get<BufferCache>();
}

AutoPtr<AVertexBuffer> BufferCache::Acquire(const AVertexFormat& format, std::vector<std::byte> bytes) {
    // The bytes are not rearranged: they must already lie as the interleaved form of `format` has
    // them.
    AVertexFormat& shared = *AcquireInterleavedFormat(format);
    const int vertexCount = KeepWholeRecords(bytes, std::size_t(shared.SizeInMemory()));
    return Make<PlainVertexBuffer>(shared, vertexCount, std::move(bytes));
}

AutoPtr<AIndexBuffer> BufferCache::Acquire(EIndexWidth width, std::vector<std::byte> bytes) {
    KeepWholeRecords(bytes, std::size_t(width));
    return Make<PlainIndexBuffer>(width, std::move(bytes));
}

bool BufferCache::Add(ABuffer& buffer) {
    if (!buffer.Name()) return false;

    AutoPtr<ABuffer> replaced = &buffer; // Released outside the lock, once it holds what was filed under the name.
    const std::lock_guard lock(mMutex);
    // A name that is new gets a null entry first, so the swap then leaves nothing to release.
    std::swap(mBuffers[buffer.Name()], replaced);
    return true;
}

bool BufferCache::Remove(const UString* name) {
    // Declared before the lock and so destroyed after it, which keeps a buffer's destruction out
    // of the locked section.
    AutoPtr<ABuffer> removed;
    const std::lock_guard lock(mMutex);
    const auto entry = mBuffers.find(name);
    if (entry == mBuffers.end()) return false;
    removed = std::move(entry->second);
    mBuffers.erase(entry);
    return true;
}

int BufferCache::Count() const {
    const std::shared_lock lock(mMutex);
    return int(mBuffers.size());
}

ABuffer* BufferCache::FindFiled(const UString* name) const {
    // Keys are compared as pointers: a different UString with the same text finds nothing.
    const auto entry = mBuffers.find(name);
    return entry != mBuffers.end() ? entry->second.Get() : nullptr;
}

} // namespace QEL::Devices
