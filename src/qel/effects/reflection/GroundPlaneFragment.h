#pragma once

#include <qel/platform/devices/fragments/AProcFragment.h>
#include <qel/toolkit/Forward.h>

namespace QEL::Graphics {

/// "VE_GroundPlane": an infinite plane across "GroundPlaneAxis" (modulo 3), whose normal points against that axis
/// unless "FlipGroundPlane" is set. "GroundPlane" is a world with the plane alone, "World" one with "world" too, and
/// "Plane" its equation, as "VE_ReflectCamera" takes it.
///
/// The first run lays the plane through the low side of the world's box, or at "GroundPlaneOffset" for a box that is
/// empty or reaches beyond what floats hold. Later runs build it again when an input is marked as changed, also from
/// before the first, and then its d is "GroundPlaneOffset". A run without a world, or with a negative axis, fails and
/// changes nothing.
class GroundPlaneFragment : public Prototype<GroundPlaneFragment, AProcFragment, "QEL.Gfx.GroundPlaneFragment"> {
public:
    GroundPlaneFragment();

    bool Run(AnyPointer context) override;
};

} // namespace QEL::Graphics
