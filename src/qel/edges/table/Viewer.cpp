#include <qel/edges/table/Viewer.h>

#include <qel/platform/devices/context/ADrawContext.h>

namespace QEL::Graphics {

Viewer::Viewer(const ADrawContext& context, const mat4f& itemMatrix) : perspective(context.IsPerspective()) {
    const mat4d toItem = Inverse(mat4d(itemMatrix));
    eye = ProjectPoint(context.EyePosition(), toItem);
    direction = vec3f(Normalized(TransformVector(vec3d(context.ViewDirection()), toItem)));
}

bool Viewer::SeesLike(const Viewer& other) const {
    constexpr float kTolerance = 1e-6f;
    if (perspective != other.perspective) return false;
    return perspective ? IsNear(eye, other.eye, kTolerance) : IsNear(direction, other.direction, kTolerance);
}

} // namespace QEL::Graphics
