#include <qel/platform/objects/math/SharedMatrix.h>

#include <qel/platform/objects/memory/BlockShelf.h>

namespace QEL::Objects {
namespace {

// Made at load, so that the live count does not depend on who asks first.
[[maybe_unused]] const SharedMatrix* const gIdentity = SharedMatrix::Identity();

} // namespace

std::atomic<const SharedMatrix*> SharedMatrix::sIdentity = nullptr;

void* SharedMatrix::operator new(std::size_t size) {
    return BlockShelf::Take(size);
}

void SharedMatrix::operator delete(void* block, std::size_t size) noexcept {
    BlockShelf::Give(block, size);
}

SharedMatrix* SharedMatrix::Identity() {
    static SharedMatrix* const sMade = [] {
        auto* const identity = new SharedMatrix;
        identity->KeepForever();
        sIdentity.store(identity, std::memory_order_relaxed);
        return identity;
    }();
    return sMade;
}

} // namespace QEL::Objects
