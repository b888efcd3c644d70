/*
 * Converts points between the world and the viewport by way of the view locale, in double
 * precision until the result is narrowed to float.
 */
#include <qel/platform/devices/context/TransformHelper.h>

#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/objects/math/ALocale.h>

namespace QEL::Utilities {
namespace {

mat4d ViewLocaleToTarget(const Devices::ADrawContext& context) {
    // Scaling by half the viewport with y negated, then shifting by the same half: at 800 x 600,
    // device (1, 1) becomes (400, -300) and then (800, 0).
    const vec2d half = vec2d(context.ViewportSize()) / 2.0;
    const mat4d deviceToTarget = mat4d::Scaling({half.x, -half.y, 1}) * mat4d::Translation({half, 0});
    return mat4d(*context.ViewLocaleMatrix()) * mat4d(*context.ProjMatrix()) * deviceToTarget;
}

} // namespace

vec3f TransformHelper::WorldToTarget(const Devices::ADrawContext& context, const vec3f& world) {
    const vec3d local = ALocaleStrategy::ConvertPoint(vec3d(world), nullptr, context.ViewLocale());
    return vec3f(ProjectPoint(local, ViewLocaleToTarget(context)));
}

vec3f TransformHelper::TargetToWorld(const Devices::ADrawContext& context, const vec3f& target) {
    const vec3d local = ProjectPoint(vec3d(target), Inverse(ViewLocaleToTarget(context)));
    return vec3f(ALocaleStrategy::ConvertPoint(local, context.ViewLocale(), nullptr));
}

} // namespace QEL::Utilities
