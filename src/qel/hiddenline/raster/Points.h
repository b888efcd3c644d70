// The value types of the hidden-line code.
#pragma once

#include <qel/platform/objects/math/Vector.h>

namespace QEL::HLR {

using Point = vec3d;
using PointFlt = vec3f;
using MeshVertex = vec3f;
/// Homogeneous: x, y and z are multiplied by w.
using HPoint = vec4d;

inline Point Euclidean(const HPoint& point) {
    return point.XYZ() / point.w;
}

/// Euclidean coordinates with a weight.
struct RPoint {
    explicit RPoint(const Point& point, double weight = 1) : point(point), w(weight) {}
    explicit RPoint(const HPoint& homogeneous) : point(Euclidean(homogeneous)), w(homogeneous.w) {}

    HPoint Homogeneous() const { return {point * w, w}; }
    bool operator==(const RPoint&) const = default;

    Point point;
    double w;
};

/// A segment whose parameter runs from 0 at its start to 1 at its end.
struct ParamLine {
    Point At(double t) const { return Lerp(start, end, t); }
    bool operator==(const ParamLine&) const = default;

    Point start;
    Point end;
};

} // namespace QEL::HLR
