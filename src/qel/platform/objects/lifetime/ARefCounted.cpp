#include <qel/platform/objects/lifetime/ARefCounted.h>

namespace QEL::Objects {

const UString* ARefCounted::ClassName() const {
    return "ARefCounted"_id;
}

AutoPtr<ARefCounted> ARefCounted::CloneObject() const {
    return nullptr;
}

void ARefCounted::Destroy() const {
    // A destructor may hand `this` to code that holds it for a moment; that must not bring the count to 0 again.
    constexpr int kDying = 1 << 30;
    mRefCount.store(kDying, std::memory_order_relaxed);
    delete this;
}

} // namespace QEL::Objects
