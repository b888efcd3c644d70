#pragma once

#include <qel/platform/objects/math/Vector.h>

#include <span>
#include <vector>

namespace QEL::Devices {

/// Works out what a list of lines does not say.
class LineSupplement {
public:
    using Polyline = std::vector<vec3f>;

    /// Chains segments, given as pairs of points in device coordinates, into polylines that hold each of them once.
    /// Only x and y count. Two segments are joined where their ends meet and the line turns by at most
    /// `maxTurnDegrees`; of several, the straightest is taken. A closed polyline repeats its first point.
    static std::vector<Polyline> JoinLineListInXYProj(std::span<const vec3f> points, float maxTurnDegrees);
};

} // namespace QEL::Devices
