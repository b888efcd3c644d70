#pragma once

#include <qel/platform/objects/math/Vector.h>

namespace QEL::Devices {
class ADrawContext;
}

namespace QEL::Utilities {

/// Between world coordinates and target positions under a context's camera, whatever its locales. A target position is
/// in pixels from the top left corner of the viewport, y downward, with z the device depth from 0 to 1.
class TransformHelper {
public:
    TransformHelper() = delete;

    static vec3f WorldToTarget(const Devices::ADrawContext& context, const vec3f& world);
    static vec3f TargetToWorld(const Devices::ADrawContext& context, const vec3f& target);
};

} // namespace QEL::Utilities
