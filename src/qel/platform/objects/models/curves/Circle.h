#pragma once

#include <qel/platform/objects/models/curves/ConicCurve.h>

namespace QEL::Objects {

template <class T>
class Sphere;

/// A conic curve with one radius, for which distances have a closed form. They are measured to the line that is drawn,
/// with the edges that close an arc, not to the area within.
template <class T>
class CircularCurve : public ConicCurve<T> {
public:
    /// False for a degenerate curve or a point that is not finite.
    bool ClosestPointTo(const vec3<T>& point, vec3<T>& closest) const;

    /// Where the curve lies with respect to a solid sphere. A degenerate curve is outside.
    EContainment Intersect(const Sphere<T>& sphere) const;
};

/// A whole circle, sampled counter-clockwise about its normal from Perpendicular(normal).
template <class T>
class Circle final : public Prototype<Circle<T>, CircularCurve<T>, ByPrecision<T>("Circle<float>", "Circle<double>")> {
public:
    Circle() = default;
    Circle(const vec3<T>& center, T radius, const vec3<T>& normal) : mCenter(center) {
        Radius(radius);
        Normal(normal);
    }

    const vec3<T>& Center() const { return mCenter; }
    void Center(const vec3<T>& center) { mCenter = center; }

    T Radius() const { return mRadius; }
    void Radius(T radius) { mRadius = std::abs(radius); }

    /// Of unit length, or zero for a degenerate circle.
    const vec3<T>& Normal() const { return mNormal; }
    void Normal(const vec3<T>& normal) { mNormal = Normalized(normal); }

    EllipseArcImp<double> Shape() const override;

private:
    vec3<T> mCenter;
    vec3<T> mNormal{1, 0, 0};
    T mRadius = T(0.5);
};

/// An arc of a circle, turning counter-clockwise about its normal.
template <class T>
class CircleArc final
    : public Prototype<CircleArc<T>, CircularCurve<T>, ByPrecision<T>("CircleArc<float>", "CircleArc<double>")> {
public:
    /// A quarter of the unit circle, from +z to +y.
    CircleArc() = default;

    /// Starts at `point` and turns through `angle`. Degenerate when Set would refuse the values.
    CircleArc(const vec3<T>& center, const vec3<T>& point, const vec3<T>& normal, T angle,
              EArcType type = EArcType::Open);

    /// Angles count from the direction of `pointAtZero`. The angles are always taken; the rest is refused, with false,
    /// when that point lies on the centre or off the plane, or the normal is zero (each within 1e-6).
    bool Set(T radius, const vec3<T>& center, const vec3<T>& normal, T startAngle, T endAngle,
             const vec3<T>& pointAtZero);

    const vec3<T>& Center() const { return mGeometry.center; }
    void Center(const vec3<T>& center) { mGeometry.center = center; }
    T Radius() const { return mGeometry.minorRadius; }
    vec3<T> Normal() const { return mGeometry.Normal(); }
    vec3<T> PointAtZero() const { return Center() + mGeometry.majorAxis * Radius(); }

    /// As they were given. Those of Geometry() have the end raised to the start or beyond.
    T StartAngle() const { return mStartAngle; }
    T EndAngle() const { return mEndAngle; }
    T Angle() const { return mEndAngle - mStartAngle; }

    EArcType ArcType() const { return mGeometry.arcType; }
    void ArcType(EArcType type) { mGeometry.arcType = type; }

    /// Its axes are of unit length and at right angles.
    const EllipseArcImp<T>& Geometry() const { return mGeometry; }

    EllipseArcImp<double> Shape() const override { return mGeometry.Widened(); }

private:
    static constexpr T kQuarterTurn = kHalfPi<float>;

    const wchar_t* FillRefusal() const override;

    EllipseArcImp<T> mGeometry{{}, {0, 0, 1}, {0, 1, 0}, 1, 1, 0, kQuarterTurn};
    T mStartAngle = 0;
    T mEndAngle = kQuarterTurn;
};

} // namespace QEL::Objects
