#pragma once

#include <qel/platform/devices/fragments/AProcFragment.h>
#include <qel/toolkit/Forward.h>

namespace QEL::Graphics {

/// "VE_ReflectCamera": "ReflectedCamera" is "camera" mirrored in "reflectionPlane", the points with ax + by + cz + d =
/// 0, whatever the length of the normal; a view kept in double precision is mirrored in double precision, in the same
/// view locale. It shares the camera's projection, and is made anew only when an input is marked as changed. Without
/// a camera, or with numbers that make no plane (a normal of zero, a number that is not finite), the run fails and
/// the output keeps what it held.
class ReflectCameraFragment : public Prototype<ReflectCameraFragment, AProcFragment, "QEL.Gfx.ReflectCameraFragment"> {
public:
    ReflectCameraFragment();
    bool Run(AnyPointer) override;
};

} // namespace QEL::Graphics
