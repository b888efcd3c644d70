#include <qel/platform/objects/math/SharedMatrix.h>

namespace QEL::Objects {
namespace {

// Made at load, so that the live count does not depend on who asks first.
[[maybe_unused]] const SharedMatrix* const gIdentity = SharedMatrix::Identity();

} // namespace

std::atomic<const SharedMatrix*> SharedMatrix::sIdentity = nullptr;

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
