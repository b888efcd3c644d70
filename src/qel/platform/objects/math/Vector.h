/*
 * Supplies fixed-size vector arithmetic for geometry. The three templates carry their own
 * component-wise operators, while the AnyVector concept lets one free function serve all three
 * sizes, either by looping up to kSize or by going through Dot. Length, distance and normalization
 * all come down to Dot. Nothing here keeps state, so calls need no particular order; the functions
 * that rely on cmath are the ones that cannot be constexpr.
 */
#pragma once

#include <cmath>
#include <limits>
#include <type_traits>

/// Vectors of two, three and four components: plain values, zero by default, packed like an array of T.
/// Changing precision is explicit: `vec3f(aDoubleVector)`. `*` and `/` between two vectors work per component.
namespace QEL {

// Useful for floating-point T only: the literal is converted to T, so kPi<int> would be 3.
template <class T>
inline constexpr T kPi = T(3.14159265358979323846);
template <class T>
inline constexpr T kTwoPi = T(6.28318530717958647692);
template <class T>
inline constexpr T kHalfPi = T(1.57079632679489661923);

template <class T>
struct vec2 {
    using Scalar = T;
    static constexpr int kSize = 2;

    T x{}, y{};

    constexpr vec2() = default;
    constexpr vec2(T x, T y) : x(x), y(y) {}
    // Each component is cast, which may lose digits: 2.9 becomes 2 in an int vector.
    template <class U>
    constexpr explicit vec2(const vec2<U>& v) : x(T(v.x)), y(T(v.y)) {}

    constexpr T& operator[](int i) { return i == 0 ? x : y; }
    constexpr const T& operator[](int i) const { return i == 0 ? x : y; }
    // Usable as an array of kSize elements only while the components stay declared in index order
    // with nothing between them.
    T* Data() { return &x; }
    const T* Data() const { return &x; }

    // Compares exactly: 0 equals -0, and a vector that holds NaN is unequal even to itself. IsNear
    // allows a tolerance.
    constexpr bool operator==(const vec2&) const = default;
    constexpr vec2 operator-() const { return {-x, -y}; }
    constexpr vec2 operator+(const vec2& v) const { return {x + v.x, y + v.y}; }
    constexpr vec2 operator-(const vec2& v) const { return {x - v.x, y - v.y}; }
    constexpr vec2 operator*(const vec2& v) const { return {x * v.x, y * v.y}; }
    constexpr vec2 operator/(const vec2& v) const { return {x / v.x, y / v.y}; }
    constexpr vec2 operator*(T s) const { return {x * s, y * s}; }
    // Divides each component instead of multiplying by 1 / s, so int vectors work too: (7, 2) / 2
    // is (3, 1). An integer s must not be 0.
    constexpr vec2 operator/(T s) const { return {x / s, y / s}; }
};

template <class T>
struct vec3 {
    using Scalar = T;
    static constexpr int kSize = 3;

    T x{}, y{}, z{};

    constexpr vec3() = default;
    constexpr vec3(T x, T y, T z) : x(x), y(y), z(z) {}
    constexpr vec3(const vec2<T>& v, T z) : x(v.x), y(v.y), z(z) {}
    template <class U>
    constexpr explicit vec3(const vec3<U>& v) : x(T(v.x)), y(T(v.y)), z(T(v.z)) {}

    // The index is not checked: anything but 0 or 1 selects z, so a loop has to stop at kSize by
    // itself.
    constexpr T& operator[](int i) { return i == 0 ? x : i == 1 ? y : z; }
    constexpr const T& operator[](int i) const { return i == 0 ? x : i == 1 ? y : z; }
    T* Data() { return &x; }
    const T* Data() const { return &x; }
    constexpr vec2<T> XY() const { return {x, y}; }

    constexpr bool operator==(const vec3&) const = default;
    constexpr vec3 operator-() const { return {-x, -y, -z}; }
    constexpr vec3 operator+(const vec3& v) const { return {x + v.x, y + v.y, z + v.z}; }
    constexpr vec3 operator-(const vec3& v) const { return {x - v.x, y - v.y, z - v.z}; }
    constexpr vec3 operator*(const vec3& v) const { return {x * v.x, y * v.y, z * v.z}; }
    constexpr vec3 operator/(const vec3& v) const { return {x / v.x, y / v.y, z / v.z}; }
    constexpr vec3 operator*(T s) const { return {x * s, y * s, z * s}; }
    constexpr vec3 operator/(T s) const { return {x / s, y / s, z / s}; }
};

template <class T>
struct vec4 {
    using Scalar = T;
    static constexpr int kSize = 4;

    T x{}, y{}, z{}, w{};

    constexpr vec4() = default;
    constexpr vec4(T x, T y, T z, T w) : x(x), y(y), z(z), w(w) {}
    constexpr vec4(const vec3<T>& v, T w) : x(v.x), y(v.y), z(v.z), w(w) {}
    template <class U>
    constexpr explicit vec4(const vec4<U>& v) : x(T(v.x)), y(T(v.y)), z(T(v.z)), w(T(v.w)) {}

    constexpr T& operator[](int i) { return i == 0 ? x : i == 1 ? y : i == 2 ? z : w; }
    constexpr const T& operator[](int i) const { return i == 0 ? x : i == 1 ? y : i == 2 ? z : w; }
    T* Data() { return &x; }
    const T* Data() const { return &x; }
    constexpr vec2<T> XY() const { return {x, y}; }
    constexpr vec3<T> XYZ() const { return {x, y, z}; }

    constexpr bool operator==(const vec4&) const = default;
    constexpr vec4 operator-() const { return {-x, -y, -z, -w}; }
    constexpr vec4 operator+(const vec4& v) const { return {x + v.x, y + v.y, z + v.z, w + v.w}; }
    constexpr vec4 operator-(const vec4& v) const { return {x - v.x, y - v.y, z - v.z, w - v.w}; }
    constexpr vec4 operator*(const vec4& v) const { return {x * v.x, y * v.y, z * v.z, w * v.w}; }
    constexpr vec4 operator/(const vec4& v) const { return {x / v.x, y / v.y, z / v.z, w / v.w}; }
    constexpr vec4 operator*(T s) const { return {x * s, y * s, z * s, w * s}; }
    constexpr vec4 operator/(T s) const { return {x / s, y / s, z / s, w / s}; }
};

using vec2f = vec2<float>;
using vec3f = vec3<float>;
using vec4f = vec4<float>;
using vec2d = vec2<double>;
using vec3d = vec3<double>;
using vec4d = vec4<double>;
using vec2i = vec2<int>;
using vec3i = vec3<int>;
using vec4i = vec4<int>;

// Matches exactly the three templates, not classes derived from them. A type without a Scalar
// member just fails the test, which keeps the free operators below away from unrelated types.
template <class V>
concept AnyVector = std::is_same_v<V, vec2<typename V::Scalar>> || std::is_same_v<V, vec3<typename V::Scalar>> ||
                    std::is_same_v<V, vec4<typename V::Scalar>>;

// Scalar is not deduced from s, so 2 * v compiles for a vec3f and converts the 2 to float.
template <AnyVector V>
constexpr V operator*(typename V::Scalar s, const V& v) {
    return v * s;
}
// V is deduced from a alone, so b may be whatever converts to V, such as a braced list. The sum is
// complete before a is assigned, so b may also be a itself.
template <AnyVector V>
constexpr V& operator+=(V& a, const std::type_identity_t<V>& b) {
    return a = a + b;
}
template <AnyVector V>
constexpr V& operator-=(V& a, const std::type_identity_t<V>& b) {
    return a = a - b;
}
// Takes s by value, so v *= v.x scales every component by the old x.
template <AnyVector V>
constexpr V& operator*=(V& v, typename V::Scalar s) {
    return v = v * s;
}
template <AnyVector V>
constexpr V& operator/=(V& v, typename V::Scalar s) {
    return v = v / s;
}

template <class T>
constexpr T Dot(const vec2<T>& a, const vec2<T>& b) {
    return a.x * b.x + a.y * b.y;
}
template <class T>
constexpr T Dot(const vec3<T>& a, const vec3<T>& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
template <class T>
constexpr T Dot(const vec4<T>& a, const vec4<T>& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}

/// Twice the signed area of the triangle (0, a, b): positive when b lies counter-clockwise of a.
template <class T>
constexpr T Cross(const vec2<T>& a, const vec2<T>& b) {
    return a.x * b.y - a.y * b.x;
}
// Right-handed: x cross y gives z, and swapping the arguments flips the sign.
template <class T>
constexpr vec3<T> Cross(const vec3<T>& a, const vec3<T>& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

template <AnyVector V>
constexpr auto LengthSquared(const V& v) {
    return Dot(v, v);
}
// An int vector gives a double, hence the auto. The squares are taken in Scalar, so float
// components beyond about 1.8e19 give infinity; Normalized covers that range itself.
template <AnyVector V>
auto Length(const V& v) {
    return std::sqrt(Dot(v, v));
}
template <AnyVector V>
constexpr auto DistanceSquared(const V& a, const V& b) {
    return LengthSquared(a - b);
}
template <AnyVector V>
auto Distance(const V& a, const V& b) {
    return Length(a - b);
}

/// The unit vector along v, for any finite v; the zero vector when v has no length.
template <AnyVector V>
V Normalized(const V& v) {
    using Limits = std::numeric_limits<typename V::Scalar>;
    const auto squared = Dot(v, v);
    // The usual case. NaN fails both comparisons and goes on below, as does a float vector of
    // length 1e-20, whose square of 1e-40 is under the smallest normal float.
    if (squared >= Limits::min() && squared <= Limits::max()) return v / std::sqrt(squared);
    // The square has lost its digits below the normal range or has overflowed: divide by the largest component first,
    // which leaves a square of at least 1.
    typename V::Scalar largest = 0;
    for (int i = 0; i < V::kSize; ++i)
        largest = std::abs(v[i]) > largest ? std::abs(v[i]) : largest;
    // Taken by the zero vector, which stays zero, and by an infinite component, which leaves NaN
    // in its place and 0 in the finite ones.
    if (!(largest > 0 && largest <= Limits::max())) return squared > 0 ? v / std::sqrt(squared) : V();
    // For the float vector (3e20, 4e20, 0) the square overflows; scaled is (0.75, 1, 0) with
    // length 1.25, and the result is (0.6, 0.8, 0).
    const V scaled = v / largest;
    return scaled / Length(scaled);
}

// t is not clamped, so values outside 0 to 1 extrapolate. At t = 1 rounding may miss b: from 1e8f
// to 1 it gives 0.
template <AnyVector V>
constexpr V Lerp(const V& a, const V& b, typename V::Scalar t) {
    return a + (b - a) * t;
}

// Takes a by value as the working copy. A NaN in b loses its comparison and is ignored, while one
// in a stays.
template <AnyVector V>
constexpr V Min(V a, const V& b) {
    for (int i = 0; i < V::kSize; ++i)
        if (b[i] < a[i]) a[i] = b[i];
    return a;
}

template <AnyVector V>
constexpr V Max(V a, const V& b) {
    for (int i = 0; i < V::kSize; ++i)
        if (b[i] > a[i]) a[i] = b[i];
    return a;
}

template <AnyVector V>
constexpr V Abs(const V& v) {
    return Max(v, -v);
}

template <AnyVector V>
bool IsFinite(const V& v) {
    for (int i = 0; i < V::kSize; ++i)
        if (!std::isfinite(v[i])) return false;
    return true;
}

/// True when no component differs by more than the tolerance.
template <AnyVector V>
bool IsNear(const V& a, const V& b, typename V::Scalar tolerance) {
    // The negated comparison makes NaN count as too far; so do two equal infinities, whose
    // difference is NaN.
    for (int i = 0; i < V::kSize; ++i)
        if (!(std::abs(a[i] - b[i]) <= tolerance)) return false;
    return true;
}

/// v turned a quarter counter-clockwise.
template <class T>
constexpr vec2<T> Perpendicular(const vec2<T>& v) {
    return {-v.y, v.x};
}

/// Some unit vector at right angles to v, always the same for one v: +x for +z. Zero when v is.
template <class T>
vec3<T> Perpendicular(const vec3<T>& v) {
    // Picks an axis at least 45 degrees away from v, so the cross product cannot vanish for a
    // nonzero v.
    const bool nearY = std::abs(v.y) > std::abs(v.x) && std::abs(v.y) > std::abs(v.z);
    return Normalized(nearY ? Cross(v, vec3<T>(0, 0, 1)) : Cross(vec3<T>(0, 1, 0), v));
}

} // namespace QEL
