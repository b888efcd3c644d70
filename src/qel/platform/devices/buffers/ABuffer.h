#pragma once

#include <qel/platform/devices/device/resources/BufferStorage.h>
#include <qel/platform/objects/Core.h>

#include <mutex>

namespace QEL::Devices {

/// What vertex and index buffers share: a name, and bytes of a fixed size in main memory.
///
/// A buffer belongs to no device; each device that draws it makes a copy at first use. Any thread may make, read, edit,
/// draw and release it. Readers and recorded draws keep the contents they saw, so neither waits for an edit.
/// BufferViews.h has the typed ways to read and write.
class ABuffer : public Identified<ABuffer, ARefCounted, "ABuffer"> {
public:
    /// Null at first. BufferCache::Add files a buffer under its name; do not rename it there.
    const UString* Name() const { return mName; }
    void Name(const UString* name) { mName = name; }

    /// The owner's mark that the contents change often. It is saved with the buffer.
    bool IsDynamic() const { return mIsDynamic; }
    void IsDynamic(bool dynamic) { mIsDynamic = dynamic; }

    /// The bytes as they are now; they stay so while the answer is held. Never null.
    std::shared_ptr<const BufferData> Snapshot() const;
    const BufferStorage& Storage() const { return mStorage; }

    /// Frees the copies on devices. The next draw makes them again. Out of memory, they stay (reported).
    void PageOut();

protected:
    explicit ABuffer(std::vector<std::byte> bytes) : mStorage(std::move(bytes)) {}

private:
    friend class BufferEdit;

    BufferStorage mStorage;
    std::recursive_mutex mEditMutex;
    const UString* mName = nullptr;
    bool mIsDynamic = false;
};

/// Write access to the bytes of a buffer. They start as its contents, and replace those when the thread's outermost
/// edit of the buffer ends. Edits on other threads wait until then.
class BufferEdit {
public:
    /// Throws std::bad_alloc when there is no memory for the copy; the buffer is then as it was, and no edit is open.
    explicit BufferEdit(ABuffer& buffer);
    BufferEdit(const BufferEdit&) = delete;
    BufferEdit& operator=(const BufferEdit&) = delete;
    /// Publishes the edit, which needs no memory; so it may end as a caller that ran out of memory unwinds.
    ~BufferEdit() noexcept;

    std::span<std::byte> Bytes() const { return mBytes; }

private:
    AutoPtr<ABuffer> mBuffer;
    std::lock_guard<std::recursive_mutex> mLock;
    std::span<std::byte> mBytes;
};

} // namespace QEL::Devices
