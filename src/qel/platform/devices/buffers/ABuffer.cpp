#include <qel/platform/devices/buffers/ABuffer.h>

namespace QEL::Devices {

std::shared_ptr<const BufferData> ABuffer::Snapshot() const {
    if (auto current = mStorage.Snapshot()) return current;

    static const auto sEmpty = std::make_shared<const BufferData>(std::vector<std::byte>());
    return sEmpty;
}

void ABuffer::PageOut() {
    // A device drops its copy when the version it was made from dies, and an edit starts a new version.
    if (Snapshot()->HasTwin()) const BufferEdit renew(*this);
}

BufferEdit::BufferEdit(ABuffer& buffer)
    : mBuffer(&buffer), mLock(buffer.mEditMutex), mBytes(buffer.mStorage.BeginEdit()) {}

BufferEdit::~BufferEdit() {
    mBuffer->mStorage.EndEdit();
}

} // namespace QEL::Devices
