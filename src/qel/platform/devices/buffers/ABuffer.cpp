#include <qel/platform/devices/buffers/ABuffer.h>

namespace QEL::Devices {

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
