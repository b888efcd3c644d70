#pragma once

// What a node's header needs to declare its region tests.

namespace QEL::Devices {
class CubeRegion;
class CylinderRegion;
class PointRegion;
class SphereRegion;
} // namespace QEL::Devices

namespace QEL::Graphics {
class NodePick;
}
