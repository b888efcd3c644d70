/*
 * Builds cameras for tests from a view and a projection matrix, and maps points to the picture
 * pixels they land on. Orthographic and perspective cameras differ only in their projection and
 * share the step that adds the view; the pixel camera puts its whole mapping into the projection.
 */
#include <support/Cameras.h>

namespace QEL::Testing {
namespace {

using Devices::ARenderCamera;

constexpr bool kLeftHanded = true;

AutoPtr<ARenderCamera> CameraAt(const Pose& pose, const mat4f& projection) {
    mat4f view;
    ADevMatrix::ComputeViewMatrix(view, pose.eye, pose.target - pose.eye, pose.up);
    const auto camera = Make<ARenderCamera>(view, projection);
    camera->TargetDistance(Distance(pose.eye, pose.target));
    return camera;
}

} // namespace

AutoPtr<ARenderCamera> OrthoCamera(float width, float height, const Pose& pose, float nearZ, float farZ) {
    mat4f projection;
    ADevMatrix::ComputeOrthoProjection(projection, width, height, nearZ, farZ, kLeftHanded);
    return CameraAt(pose, projection);
}

AutoPtr<ARenderCamera> PerspectiveCamera(float aspect, const Pose& pose, float fov, float nearZ, float farZ) {
    mat4f projection;
    ADevMatrix::ComputeFOVProjection(projection, fov, aspect, nearZ, farZ, kLeftHanded);
    return CameraAt(pose, projection);
}

AutoPtr<ARenderCamera> PixelCamera(int width, int height) {
    // The scaling applies before the shift: with a width of 64, x = 0 lands on -1 and x = 64 on 1.
    const mat4f scaling = mat4f::Scaling({2.0f / float(width), -2.0f / float(height), 1});
    return Make<ARenderCamera>(mat4f(), scaling * mat4f::Translation({-1, 1, 0}));
}

vec3f PixelOf(const Devices::IRenderCamera& camera, const vec3f& point, const vec2i& pictureSize) {
    const vec3f device = ProjectPoint(TransformPoint(point, *camera.ViewMatrix()), *camera.ProjectionMatrix());
    // Device y points up and pixel y down, hence the opposite signs: device (0, 0) in a 64 x 64
    // picture gives (32, 32).
    return {vec2f(1 + device.x, 1 - device.y) * vec2f(pictureSize) / 2.0f, device.z};
}

} // namespace QEL::Testing
