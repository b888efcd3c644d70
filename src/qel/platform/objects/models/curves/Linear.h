#pragma once

#include <qel/platform/objects/math/XPlaneSet.h>
#include <qel/platform/objects/models/curves/Curve.h>

namespace QEL::Objects {

template <class T>
class Ray;

/// A straight curve: the points Origin() + t * Direction(). Parameters count in lengths of the direction as it is held.
template <class T>
class Linear : public Curve<T> {
public:
    explicit Linear(const vec3<T>& origin) : mOrigin(origin) {}

    const vec3<T>& Origin() const { return mOrigin; }
    void Origin(const vec3<T>& origin) { mOrigin = origin; }
    virtual vec3<T> Direction() const = 0;

    vec3<T> PointAt(T t) const { return mOrigin + Direction() * t; }

    /// Where the whole line crosses the plane, behind the origin too; false when it runs parallel.
    template <class U>
    bool Intersect(const Plane<U>& plane, T& t) const {
        return CrossPlane(Plane<double>(plane), t);
    }

    /// The part of the whole line that is inside the enabled planes, t0 <= t1; false when there is none. An end that no
    /// plane bounds is infinite.
    bool Intersect(const XPlaneSet<float>& planes, T& t0, T& t1) const;

    /// The point of this curve that comes closest to the whole line of `ray`: at s here, and at t on the ray. Of a
    /// parallel curve, the point nearest the ray's origin. False when the ray has no direction or a value is not
    /// finite.
    bool ClosestPointTo(const Ray<T>& ray, T& s, T& t) const;

    vec3d GeometryOffset() const override { return vec3d(mOrigin); }

protected:
    /// The nearest parameter that belongs to the curve.
    virtual double ClampParameter(double t) const = 0;

private:
    bool CrossPlane(const Plane<double>& plane, T& t) const;

    vec3<T> mOrigin;
};

/// The straight line from one point to another.
template <class T>
class LineSegment final
    : public Prototype<LineSegment<T>, Linear<T>, ByPrecision<T>("LineSegment<float>", "LineSegment<double>")> {
public:
    LineSegment() : LineSegment({}, {}) {}
    LineSegment(const vec3<T>& start, const vec3<T>& end) : LineSegment::Prototype(start), mEnd(end) {}

    const vec3<T>& Start() const { return this->Origin(); }
    void Start(const vec3<T>& start) { this->Origin(start); }
    const vec3<T>& End() const { return mEnd; }
    void End(const vec3<T>& end) { mEnd = end; }

    vec3<T> Direction() const override { return mEnd - Start(); }

    SBox3 BoundingBox() const override;
    ListOfInts ActiveSamplingCount(const APrimitiveContext&) const override { return {2}; }
    void AppendSamples(int count, CurveSamples& samples) const override;

    bool IsSharable() const override;
    AutoPtr<APrimitive> SharedPrimitive() const override;
    mat4d ModelMatrix() const override;
    const UString* Name() const override;

private:
    double ClampParameter(double t) const override;
    /// The ends of the active interval.
    std::array<vec3d, 2> ActiveEnds() const;

    vec3<T> mEnd;
};

/// A line with no end on at least one side. It has no samples: its node cuts it to the view.
template <class T>
class UnboundedLine : public Linear<T> {
public:
    /// Half the side of the fixed box: the cube root of the largest float, so that a volume still fits one.
    static constexpr double kBoxExtent = 6981463572480.0;

    /// The direction is kept as it is given.
    explicit UnboundedLine(const vec3<T>& origin = {}, const vec3<T>& direction = {1, 0, 0})
        : Linear<T>(origin), mDirection(direction) {}

    vec3<T> Direction() const override { return mDirection; }
    void Direction(const vec3<T>& direction) { mDirection = direction; }

    SBox3 BoundingBox() const override { return {vec3d(1, 1, 1) * -kBoxExtent, vec3d(1, 1, 1) * kBoxExtent}; }
    void AppendSamples(int, CurveSamples&) const override {}

private:
    vec3<T> mDirection;
};

/// The half-line from an origin along a direction.
template <class T>
class Ray final : public Prototype<Ray<T>, UnboundedLine<T>, ByPrecision<T>("Ray<float>", "Ray<double>")> {
public:
    Ray() = default;
    Ray(const vec3<T>& origin, const vec3<T>& direction) : Ray::Prototype(origin, direction) {}
    template <class U>
    explicit Ray(const Ray<U>& other) : Ray(vec3<T>(other.Origin()), vec3<T>(other.Direction())) {}

private:
    double ClampParameter(double t) const override { return t < 0 ? 0 : t; }
};

/// The whole line through a point along a direction.
template <class T>
class XLine final : public Prototype<XLine<T>, UnboundedLine<T>, ByPrecision<T>("XLine<float>", "XLine<double>")> {
public:
    XLine() = default;
    XLine(const vec3<T>& point, const vec3<T>& direction) : XLine::Prototype(point, direction) {}

private:
    double ClampParameter(double t) const override { return t; }
};

} // namespace QEL::Objects
