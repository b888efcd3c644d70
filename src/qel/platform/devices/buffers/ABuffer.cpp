#include <qel/platform/devices/buffers/ABuffer.h>
#include <qel/platform/objects/support/CodePlacement.h>
#include <qel/platform/objects/system/ObjModel.h>

#include <new>

namespace QEL::Devices {

QEL_PICK_ROAD std::shared_ptr<const BufferData> ABuffer::Snapshot() const {
    if (auto current = mStorage.Snapshot()) return current;

    static const auto sEmpty = std::make_shared<const BufferData>(std::vector<std::byte>());
    return sEmpty;
}

void ABuffer::PageOut() {
    // A device drops its copy when the version it was made from dies, and an edit starts a new version.
    if (!Snapshot()->HasTwin()) return;
    try {
        const BufferEdit renew(*this);
    } catch (const std::bad_alloc&) {
        FoldedErrors::Report(L"Error in ABuffer::PageOut: out of memory; the copies on devices are kept.");
    }
}

BufferEdit::BufferEdit(ABuffer& buffer)
    : mBuffer(&buffer), mLock(buffer.mEditMutex), mBytes(buffer.mStorage.BeginEdit()) {}

BufferEdit::~BufferEdit() noexcept {
    mBuffer->mStorage.EndEdit();
}

} // namespace QEL::Devices
