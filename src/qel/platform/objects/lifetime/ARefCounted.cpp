#include <qel/platform/objects/lifetime/ARefCounted.h>

namespace QEL::Objects {

const UString* ARefCounted::ClassName() const {
    return "ARefCounted"_id;
}

AutoPtr<ARefCounted> ARefCounted::CloneObject() const {
    return nullptr;
}

void ARefCounted::Destroy() const {
    mRefCount.store(kDying, std::memory_order_relaxed);
    delete this;
}

} // namespace QEL::Objects
