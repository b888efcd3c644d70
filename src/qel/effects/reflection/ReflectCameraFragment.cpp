#include <qel/effects/reflection/ReflectCameraFragment.h>

#include <qel/platform/devices/cameras/ARenderCamera.h>

#include <cmath>
#include <optional>

namespace QEL::Graphics {

namespace {

/// The same plane with a normal of unit length; none for numbers that describe no plane.
std::optional<vec4d> UnitPlane(const vec4f& plane) {
    const vec4d exact(plane);
    const double length = Length(exact.XYZ());
    if (!(length > 0) || !std::isfinite(length) || !std::isfinite(exact.w)) return std::nullopt;
    return exact / length;
}

/// What `view` shows of a point, the mirrored view shows of the point's mirror, but for x, which is turned over so
/// that the view stays one that does not mirror.
mat4d MirroredView(const mat4d& view, const vec4d& unit) {
    const vec3d normal = unit.XYZ();
    const auto image = [&](const vec3d& axis) { return axis - normal * (2 * Dot(normal, axis)); };
    const mat4d mirror = mat4d::FromAxes(image({1, 0, 0}), image({0, 1, 0}), image({0, 0, 1}), normal * (-2 * unit.w));
    return mirror * view * mat4d::Scaling({-1, 1, 1});
}

/// Null where `plane` is no plane.
AutoPtr<ARenderCamera> Mirrored(const IRenderCamera& camera, const vec4f& plane) {
    const std::optional<vec4d> unit = UnitPlane(plane);
    if (!unit) return nullptr;
    const vec3f normal(unit->XYZ());
    const auto mirror = [&](const vec3f& v, float offset) { return v - normal * (2 * (Dot(normal, v) + offset)); };

    const vec3f direction = mirror(camera.ViewDirection(), 0);
    const vec3f up = Cross(direction, mirror(camera.SideVector(), 0));

    const auto view = Make<SharedMatrix>();
    ADevMatrix::ComputeViewMatrix<float>(*view, mirror(camera.Position(), float(unit->w)), direction, up);
    const auto mirrored = Make<ARenderCamera>(view.Get(), camera.ProjectionMatrix());
    // A view far from the origin keeps its precision.
    if (const mat4d* exact = camera.ExactViewMatrix())
        mirrored->ViewMatrix(MirroredView(*exact, *unit), camera.ViewLocale());
    return mirrored;
}

} // namespace

ReflectCameraFragment::ReflectCameraFragment() {
    Name("VE_ReflectCamera"_id);
    AddInput("camera"_id, EParameterType::Camera);
    AddInput("reflectionPlane"_id, EParameterType::Float4);
    AddOutput("ReflectedCamera"_id, EParameterType::Camera);
}

bool ReflectCameraFragment::Run(AnyPointer) {
    AParameter& camera = *FindInputFromName("camera"_id);
    AParameter& plane = *FindInputFromName("reflectionPlane"_id);
    AParameter& reflected = *EffectiveOutput(0);

    const bool isRebuild = reflected.HasValue();
    if (isRebuild && !camera.IsChanged() && !plane.IsChanged()) return true;

    const auto* source = camera.AsObject<IRenderCamera>();
    if (!source) return false;

    const auto mirrored = Mirrored(*source, plane.AsFloat4());
    if (!mirrored) return false;
    reflected.AsObject(mirrored);
    if (isRebuild) {
        camera.ClearChanged();
        plane.ClearChanged();
    }
    return true;
}

} // namespace QEL::Graphics
