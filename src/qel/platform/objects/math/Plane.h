#pragma once

#include <qel/platform/objects/math/Matrix.h>

namespace QEL::Objects {

/// The equation normal . p + d = 0, as a plain value (`XPlane` is the drawable model of one). As a half-space, the
/// normal points inward: a negative distance is outside.
template <class T>
struct Plane {
    vec3<T> normal{1, 0, 0};
    T d = 0;

    constexpr Plane() = default;
    constexpr Plane(const vec3<T>& normal, T d) : normal(normal), d(d) {}
    constexpr Plane(T a, T b, T c, T d) : normal(a, b, c), d(d) {}
    constexpr explicit Plane(const vec4<T>& abcd) : normal(abcd.XYZ()), d(abcd.w) {}
    template <class U>
    constexpr explicit Plane(const Plane<U>& other) : normal(other.normal), d(T(other.d)) {}

    static constexpr Plane Through(const vec3<T>& point, const vec3<T>& normal) {
        return {normal, -Dot(normal, point)};
    }

    constexpr bool operator==(const Plane&) const = default;
    constexpr Plane operator-() const { return {-normal, -d}; }
    constexpr vec4<T> Coefficients() const { return {normal, d}; }

    /// Signed, in units of the normal's length.
    constexpr T Distance(const vec3<T>& p) const { return Dot(normal, p) + d; }

    /// The point of the plane nearest to p; p itself when the normal is zero.
    constexpr vec3<T> ClosestPoint(const vec3<T>& p) const {
        const T lengthSquared = LengthSquared(normal);
        return lengthSquared > 0 ? p - normal * (Distance(p) / lengthSquared) : p;
    }
    constexpr vec3<T> GetPointOnPlane() const { return ClosestPoint({}); }

    /// The same plane with a unit normal; unchanged when the normal is zero.
    [[nodiscard]] Plane Normalized() const {
        const T length = Length(normal);
        return length > 0 ? Plane(normal / length, d / length) : *this;
    }

    /// The plane in the frame from which `toThisFrame` maps points. Needs no inverse; not normalized.
    [[nodiscard]] constexpr Plane PulledBack(const mat4<T>& toThisFrame) const {
        return Plane(Coefficients() * Transposed(toThisFrame));
    }
    /// The plane that holds this one's points after the matrix; not normalized.
    [[nodiscard]] Plane Transformed(const mat4<T>& matrix) const { return PulledBack(Inverse(matrix)); }

    /// The index of the `SBox3` corner that lies farthest along the normal.
    constexpr int FarthestCorner() const { return (normal.x >= 0) | (normal.y >= 0) << 1 | (normal.z >= 0) << 2; }
};

} // namespace QEL::Objects
