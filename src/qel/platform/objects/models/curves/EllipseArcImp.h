#pragma once

#include <qel/platform/objects/math/SBox3.h>

#include <limits>

namespace QEL::Objects {

/// How the ends of an arc are joined.
enum class EArcType {
    Open = 0,
    Chord = 1, ///< By a straight line.
    Pie = 2,   ///< Through the centre.
};

/// The geometry under every circle, ellipse and arc, as plain values:
/// center + cos(angle) * majorRadius * majorAxis + sin(angle) * minorRadius * minorAxis.
/// The values are kept as they are given; only the directions of the axes count. Angles are in radians.
template <class T>
struct EllipseArcImp {
    /// One turn as stored angles count it: the single-precision value in both precisions.
    static constexpr T kTurn = kTwoPi<float>;
    /// Axes given in T as parallel keep, as the sine of their angle, a few units of T's last place from rounding; no
    /// ellipse meant as one is that thin.
    static constexpr double kParallelSine = 64 * std::numeric_limits<T>::epsilon();

    vec3<T> center;
    vec3<T> majorAxis;
    vec3<T> minorAxis;
    T majorRadius = 0;
    T minorRadius = 0;
    T startAngle = 0;
    T endAngle = 0;
    EArcType arcType = EArcType::Open;

    /// `end` raised by as many turns as bring it to `start` or beyond.
    static T RaisedEndAngle(T start, T end);

    EllipseArcImp<double> Widened() const;

    /// False when a value is not finite, a radius or an axis is zero, or the axes are parallel: the sine of their angle
    /// is at most `parallelSine`, by default that of T. A widened geometry takes the one of the precision it came from.
    bool IsValid(double parallelSine = kParallelSine) const;

    vec3<T> Normal() const { return Normalized(Cross(majorAxis, minorAxis)); }
    vec3d GeometryOffset() const { return vec3d(center); }

    /// From the centre to the points at angle 0 and at a quarter turn.
    vec3d MajorVector() const { return Normalized(vec3d(majorAxis)) * double(majorRadius); }
    vec3d MinorVector() const { return Normalized(vec3d(minorAxis)) * double(minorRadius); }

    vec3d PointAtAngle(double angle) const;

    /// These three expect the end angle at or beyond the start angle.
    bool IsOneTurn() const;
    bool Covers(double angle) const;
    /// Tight; empty when the arc is not valid.
    SBox3 BoundingBox() const;
};

} // namespace QEL::Objects
