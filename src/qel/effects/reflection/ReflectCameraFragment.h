#pragma once

#include <qel/platform/devices/fragments/AProcFragment.h>
#include <qel/toolkit/Forward.h>

namespace QEL::Graphics {

/// "VE_ReflectCamera": "ReflectedCamera" is "camera" mirrored in "reflectionPlane", the points with ax + by + cz + d =
/// 0, whose normal must have unit length. It shares the camera's projection, and is made anew only when an input is
/// marked as changed. Without a camera the run fails.
class ReflectCameraFragment : public Prototype<ReflectCameraFragment, AProcFragment, "QEL.Gfx.ReflectCameraFragment"> {
public:
    ReflectCameraFragment();
    bool Run(AnyPointer) override;
};

} // namespace QEL::Graphics
