#include <qel/platform/objects/math/SharedMatrix.h>

namespace QEL::Objects {
namespace {

// Made at load, so that the live count does not depend on who asks first.
[[maybe_unused]] const SharedMatrix* const gIdentity = SharedMatrix::Identity();

} // namespace

SharedMatrix* SharedMatrix::Identity() {
    static SharedMatrix* const sIdentity = Make<SharedMatrix>().Detach();
    return sIdentity;
}

} // namespace QEL::Objects
