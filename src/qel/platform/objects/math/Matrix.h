#pragma once

#include <qel/platform/objects/math/Vector.h>

/// Square matrices, identity by default, stored row after row. Vectors are rows: a point p maps to p * M, the
/// translation is the last row, and `inner * outer` applies inner first.
namespace QEL {

template <class T>
struct mat3 {
    T m[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

    constexpr mat3() = default;
    constexpr mat3(const vec3<T>& r0, const vec3<T>& r1, const vec3<T>& r2)
        : m{{r0.x, r0.y, r0.z}, {r1.x, r1.y, r1.z}, {r2.x, r2.y, r2.z}} {}
    template <class U>
    constexpr explicit mat3(const mat3<U>& o) : mat3(vec3<T>(o.Row(0)), vec3<T>(o.Row(1)), vec3<T>(o.Row(2))) {}

    constexpr T* operator[](int row) { return m[row]; }
    constexpr const T* operator[](int row) const { return m[row]; }
    T* Data() { return m[0]; }
    const T* Data() const { return m[0]; }
    constexpr vec3<T> Row(int r) const { return {m[r][0], m[r][1], m[r][2]}; }
    constexpr vec3<T> Column(int c) const { return {m[0][c], m[1][c], m[2][c]}; }

    constexpr bool operator==(const mat3&) const = default;
};

template <class T>
struct mat4 {
    T m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

    constexpr mat4() = default;
    constexpr mat4(const vec4<T>& r0, const vec4<T>& r1, const vec4<T>& r2, const vec4<T>& r3)
        : m{{r0.x, r0.y, r0.z, r0.w}, {r1.x, r1.y, r1.z, r1.w}, {r2.x, r2.y, r2.z, r2.w}, {r3.x, r3.y, r3.z, r3.w}} {}
    template <class U>
    constexpr explicit mat4(const mat4<U>& o)
        : mat4(vec4<T>(o.Row(0)), vec4<T>(o.Row(1)), vec4<T>(o.Row(2)), vec4<T>(o.Row(3))) {}

    /// From 16 values, row after row.
    static constexpr mat4 FromArray(const T* values) {
        mat4 result;
        for (int i = 0; i < 16; ++i)
            result.m[i / 4][i % 4] = values[i];
        return result;
    }

    /// Carries the unit axes to x, y and z, and the origin to `origin`.
    static constexpr mat4 FromAxes(const vec3<T>& x, const vec3<T>& y, const vec3<T>& z, const vec3<T>& origin = {}) {
        return {{x, 0}, {y, 0}, {z, 0}, {origin, 1}};
    }

    static constexpr mat4 Translation(const vec3<T>& t) { return FromAxes({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, t); }
    static constexpr mat4 Scaling(const vec3<T>& s) { return FromAxes({s.x, 0, 0}, {0, s.y, 0}, {0, 0, s.z}); }
    static constexpr mat4 Scaling(T s) { return Scaling({s, s, s}); }

    /// A positive angle about +z turns +x towards +y. The axis need not be of unit length.
    static mat4 Rotation(const vec3<T>& axis, T radians);
    /// About a coordinate axis: 0 is x, 1 is y, 2 is z.
    static mat4 Rotation(int axis, T radians);

    constexpr T* operator[](int row) { return m[row]; }
    constexpr const T* operator[](int row) const { return m[row]; }
    T* Data() { return m[0]; }
    const T* Data() const { return m[0]; }

    constexpr vec4<T> Row(int r) const { return {m[r][0], m[r][1], m[r][2], m[r][3]}; }
    constexpr vec4<T> Column(int c) const { return {m[0][c], m[1][c], m[2][c], m[3][c]}; }
    constexpr void Row(int r, const vec4<T>& v) {
        Axis(r, v.XYZ());
        m[r][3] = v.w;
    }

    /// The first three values of a row: the image of a coordinate axis.
    constexpr vec3<T> Axis(int r) const { return {m[r][0], m[r][1], m[r][2]}; }
    constexpr void Axis(int r, const vec3<T>& v) {
        m[r][0] = v.x;
        m[r][1] = v.y;
        m[r][2] = v.z;
    }

    /// The translation: the image of the origin.
    constexpr vec3<T> Origin() const { return Axis(3); }
    constexpr void Origin(const vec3<T>& origin) { Axis(3, origin); }

    constexpr mat3<T> Upper3x3() const { return {Axis(0), Axis(1), Axis(2)}; }

    constexpr bool operator==(const mat4&) const = default;
    constexpr bool IsIdentity() const { return *this == mat4(); }
    /// False for a perspective matrix: the last column is not (0, 0, 0, 1).
    constexpr bool IsAffine() const { return Column(3) == vec4<T>(0, 0, 0, 1); }
    /// True when shapes keep their form: rotation, mirroring, translation and one scale; no shear or perspective.
    bool IsOrthogonal() const;
};

using mat3f = mat3<float>;
using mat4f = mat4<float>;
using mat3d = mat3<double>;
using mat4d = mat4<double>;

template <class T>
constexpr vec3<T> operator*(const vec3<T>& v, const mat3<T>& a) {
    return a.Row(0) * v.x + a.Row(1) * v.y + a.Row(2) * v.z;
}

template <class T>
constexpr vec4<T> operator*(const vec4<T>& v, const mat4<T>& a) {
    const auto& m = a.m;
    return {v.x * m[0][0] + v.y * m[1][0] + v.z * m[2][0] + v.w * m[3][0],
            v.x * m[0][1] + v.y * m[1][1] + v.z * m[2][1] + v.w * m[3][1],
            v.x * m[0][2] + v.y * m[1][2] + v.z * m[2][2] + v.w * m[3][2],
            v.x * m[0][3] + v.y * m[1][3] + v.z * m[2][3] + v.w * m[3][3]};
}

template <class T>
constexpr mat3<T> operator*(const mat3<T>& inner, const mat3<T>& outer) {
    return {inner.Row(0) * outer, inner.Row(1) * outer, inner.Row(2) * outer};
}

template <class T>
constexpr mat4<T> operator*(const mat4<T>& inner, const mat4<T>& outer) {
    return {inner.Row(0) * outer, inner.Row(1) * outer, inner.Row(2) * outer, inner.Row(3) * outer};
}

/// A direction through the upper 3 x 3 block. Like the next two, it computes in the vector's precision.
template <class T, class M>
constexpr vec3<T> TransformVector(const vec3<T>& v, const mat4<M>& a) {
    const auto& m = a.m;
    return {v.x * T(m[0][0]) + v.y * T(m[1][0]) + v.z * T(m[2][0]),
            v.x * T(m[0][1]) + v.y * T(m[1][1]) + v.z * T(m[2][1]),
            v.x * T(m[0][2]) + v.y * T(m[1][2]) + v.z * T(m[2][2])};
}

/// A point through an affine matrix; the last column is not read.
template <class T, class M>
constexpr vec3<T> TransformPoint(const vec3<T>& p, const mat4<M>& a) {
    return TransformVector(p, a) + vec3<T>(a.Origin());
}

/// A point through any matrix, divided by its w (left undivided when w is 0).
template <class T, class M>
constexpr vec3<T> ProjectPoint(const vec3<T>& p, const mat4<M>& a) {
    const T w = Dot(vec4<T>(p, 1), vec4<T>(a.Column(3)));
    return w != 0 ? TransformPoint(p, a) / w : TransformPoint(p, a);
}

template <class T>
constexpr mat3<T> Transposed(const mat3<T>& a) {
    return {a.Column(0), a.Column(1), a.Column(2)};
}
template <class T>
constexpr mat4<T> Transposed(const mat4<T>& a) {
    return {a.Column(0), a.Column(1), a.Column(2), a.Column(3)};
}

/// Negative for a matrix that mirrors.
template <class T>
constexpr T Determinant(const mat3<T>& a) {
    return Dot(a.Row(0), Cross(a.Row(1), a.Row(2)));
}

/// By the 2 x 2 minors of the upper and of the lower two rows.
template <class T>
constexpr T Determinant(const mat4<T>& a) {
    const vec3<T> x = a.Axis(0), y = a.Axis(1), z = a.Axis(2), w = a.Axis(3);
    const vec4<T> last = a.Column(3);
    return Dot(Cross(x, y), z * last.w - w * last.z) + Dot(Cross(z, w), x * last.y - y * last.x);
}

/// Whether the matrix turns the winding of triangles over, in the picture as in space. An affine matrix does if its
/// upper 3 x 3 mirrors; a projective one (such as one that takes pixels back into the world) is judged by its whole
/// determinant, since the sign of its upper 3 x 3 would depend on where the eye stands.
template <class T>
constexpr bool Mirrors(const mat4<T>& a) {
    const vec4<T> last = a.Column(3);
    const bool isAffine = last.x == 0 && last.y == 0 && last.z == 0 && last.w == 1;
    return (isAffine ? Determinant(a.Upper3x3()) : Determinant(a)) < 0;
}

/// By cofactors, and in single precision for every matrix whose inverse it can hold, however far its determinant
/// lies out of range. The determinant is not tested: a singular matrix yields values that are not finite.
template <class T>
mat4<T> Inverse(const mat4<T>& a);

/// Carries surface normals as `a` carries points, up to a positive factor: normalize what comes out. In single
/// precision also for scales whose squares or determinant it cannot hold.
template <class T>
mat3<T> NormalMatrix(const mat4<T>& a);

template <class T>
bool IsFinite(const mat4<T>& a) {
    return IsFinite(a.Row(0)) && IsFinite(a.Row(1)) && IsFinite(a.Row(2)) && IsFinite(a.Row(3));
}

} // namespace QEL
