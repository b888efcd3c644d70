#include <qel/platform/objects/models/APrimitiveContext.h>

#include <algorithm>

namespace QEL::Objects {

bool GlobalPrimitiveSetting::mIsLeftHanded = true;

int APrimitiveContext::ScaledCount(int fullCount, int minimum) const {
    // In single precision and in this order, as the nodes estimate their vertex counts.
    const float share = float(std::clamp(mLOD, 0, kFullLOD)) / float(kFullLOD);
    return std::max(minimum, int(float(std::clamp(fullCount, 0, kMaxSamplingCount)) * share));
}

} // namespace QEL::Objects
