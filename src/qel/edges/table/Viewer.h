#pragma once

#include <qel/platform/objects/math/Matrix.h>
#include <qel/toolkit/Forward.h>

namespace QEL::Graphics {

/// A context's camera in the coordinates of one item. Under a singular matrix the values are not finite.
struct Viewer {
    Viewer(const ADrawContext& context, const mat4f& itemMatrix);

    /// Along the ray through a point, away from the eye; of any length.
    vec3f SightLine(const vec3f& point) const { return perspective ? point - eye : direction; }

    /// Whether all sight lines are the same for both.
    bool SeesLike(const Viewer& other) const;

    bool perspective;
    vec3f eye;
    /// Of unit length.
    vec3f direction;
};

} // namespace QEL::Graphics
