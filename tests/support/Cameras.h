#pragma once

#include <qel/platform/devices/cameras/ARenderCamera.h>

namespace QEL::Testing {

/// Where a camera stands. By default it looks along +z at the origin.
struct Pose {
    vec3f eye{0, 0, -10};
    vec3f target{0, 0, 0};
    vec3f up{0, 1, 0};
};

/// Both are left-handed, as the models are by default: in the default pose, +x is to the right and +y is up.
AutoPtr<Devices::ARenderCamera> OrthoCamera(float width, float height, const Pose& pose = {}, float nearZ = 0.1f,
                                            float farZ = 100.0f);
AutoPtr<Devices::ARenderCamera> PerspectiveCamera(float aspect = 1.0f, const Pose& pose = {},
                                                  float fov = kPi<float> / 4, float nearZ = 0.1f, float farZ = 100.0f);

/// World x and y are pixels from the top left corner, y downward; z is the depth, from 0 to 1.
AutoPtr<Devices::ARenderCamera> PixelCamera(int width, int height);

/// Where a camera shows a point in a picture of the given size: pixels from the top left corner, and depth.
vec3f PixelOf(const Devices::IRenderCamera& camera, const vec3f& point, const vec2i& pictureSize);

} // namespace QEL::Testing
