#include <qel/platform/objects/math/Matrix.h>

#include <algorithm>
#include <cmath>
#include <span>
#include <type_traits>

namespace QEL {

template <class T>
mat4<T> mat4<T>::Rotation(const vec3<T>& axis, T radians) {
    const vec3<T> unit = Normalized(axis);
    if (unit == vec3<T>()) return {};

    const T cosine = std::cos(radians);
    const T sine = std::sin(radians);
    const auto turn = [&](const vec3<T>& v) {
        const vec3<T> along = unit * Dot(unit, v);
        return along + (v - along) * cosine + Cross(unit, v) * sine;
    };
    return FromAxes(turn({1, 0, 0}), turn({0, 1, 0}), turn({0, 0, 1}));
}

template <class T>
mat4<T> mat4<T>::Rotation(int axis, T radians) {
    vec3<T> direction;
    direction[axis] = 1;
    return Rotation(direction, radians);
}

template <class T>
bool mat4<T>::IsOrthogonal() const {
    // Wide enough for the rounding that a long chain of single-precision products gathers.
    constexpr double kRelativeTolerance = 1e-4;

    if (Column(3).XYZ() != vec3<T>()) return false;

    const vec3d x(Axis(0)), y(Axis(1)), z(Axis(2));
    const double scaleSquared = LengthSquared(x);
    const auto vanishes = [&](double value) { return std::abs(value) < kRelativeTolerance * scaleSquared; };
    return vanishes(LengthSquared(y) - scaleSquared) && vanishes(LengthSquared(z) - scaleSquared) &&
           vanishes(Dot(x, y)) && vanishes(Dot(y, z)) && vanishes(Dot(z, x));
}

namespace {

template <class T>
mat4<T> InverseByCofactors(const mat4<T>& matrix, T& determinant) {
    // The 2 x 2 minors of the upper and of the lower two rows, three at a time as cross products.
    const vec3<T> a = matrix.Axis(0), b = matrix.Axis(1), c = matrix.Axis(2), d = matrix.Axis(3);
    const vec4<T> last = matrix.Column(3);
    const vec3<T> s = Cross(a, b);
    const vec3<T> t = Cross(c, d);
    const vec3<T> u = a * last.y - b * last.x;
    const vec3<T> v = c * last.w - d * last.z;

    const mat4<T> cofactors({Cross(b, v) + t * last.y, -Dot(b, t)}, {Cross(v, a) - t * last.x, Dot(a, t)},
                            {Cross(d, u) + s * last.w, -Dot(d, s)}, {Cross(u, c) - s * last.z, Dot(c, s)});
    determinant = Dot(matrix.Row(0), cofactors.Row(0));
    const T scale = 1 / determinant;
    return {cofactors.Column(0) * scale, cofactors.Column(1) * scale, cofactors.Column(2) * scale,
            cofactors.Column(3) * scale};
}

/// Whether every product of four values lies within the normal range of single precision, so that neither a
/// cofactor nor the determinant can overflow or lose its digits below the range; zeros do not count.
bool ProductsStayInRange(const mat4f& matrix) {
    // 2^30 to the fourth is 2^120, short of the largest float, 2^128, and of the smallest normal one, 2^-126.
    constexpr float kLargest = 0x1p30f;
    constexpr float kSmallest = 0x1p-30f;
    bool inRange = true;
    for (const float value : std::span(matrix.Data(), 16)) {
        const float size = std::abs(value);
        inRange &= size <= kLargest && (size >= kSmallest || size == 0);
    }
    return inRange;
}

} // namespace

/// Single precision computes in its own precision where that is safe, which is almost always; a scale of 1e13 or of
/// 1e-10 alone would take the determinant out of its range, and double precision holds any product of four floats.
template <class T>
mat4<T> Inverse(const mat4<T>& matrix) {
    T determinant = 0;
    if constexpr (std::is_same_v<T, float>) {
        if (ProductsStayInRange(matrix)) {
            const mat4f inverse = InverseByCofactors(matrix, determinant);
            // Cancellation may still leave the determinant below the normal range.
            if (std::isnormal(determinant)) return inverse;
        }
        double exact = 0;
        return mat4f(InverseByCofactors(mat4d(matrix), exact));
    } else {
        return InverseByCofactors(matrix, determinant);
    }
}

namespace {

template <class T>
mat3<T> SignedCofactors(const mat4<T>& a) {
    const vec3<T> x = a.Axis(0), y = a.Axis(1), z = a.Axis(2);
    const T sign = Determinant(a.Upper3x3()) < 0 ? -1 : 1;
    return {Cross(y, z) * sign, Cross(z, x) * sign, Cross(x, y) * sign};
}

/// Whether every product of three values of the upper 3 x 3 lies within the normal range of single precision, so
/// that neither a cofactor nor the determinant's sign can be lost; zeros do not count.
bool ProductsOfThreeStayInRange(const mat4f& matrix) {
    // 2^40 cubed is 2^120, short of the largest float, 2^128, and of the smallest normal one, 2^-126.
    constexpr float kLargest = 0x1p40f;
    constexpr float kSmallest = 0x1p-40f;
    bool inRange = true;
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column) {
            const float size = std::abs(matrix[row][column]);
            inRange &= size <= kLargest && (size >= kSmallest || size == 0);
        }
    return inRange;
}

} // namespace

/// Single precision computes in its own precision where that is safe. Elsewhere, in double precision, brought by a
/// power of two to a largest entry between 1 and 2, which single precision holds.
template <class T>
mat3<T> NormalMatrix(const mat4<T>& a) {
    if constexpr (std::is_same_v<T, float>) {
        if (ProductsOfThreeStayInRange(a)) return SignedCofactors(a);
        const mat3d exact = SignedCofactors(mat4d(a));
        double largest = 0;
        for (const double value : std::span(exact.Data(), 9))
            largest = std::max(largest, std::abs(value));
        if (!(largest > 0 && std::isfinite(largest))) return mat3f(exact);
        const double toUnit = std::ldexp(1.0, -std::ilogb(largest));
        return mat3f(mat3d(exact.Row(0) * toUnit, exact.Row(1) * toUnit, exact.Row(2) * toUnit));
    } else {
        return SignedCofactors(a);
    }
}

template struct mat4<float>;
template struct mat4<double>;
template mat4f Inverse(const mat4f&);
template mat4d Inverse(const mat4d&);
template mat3f NormalMatrix(const mat4f&);
template mat3d NormalMatrix(const mat4d&);

} // namespace QEL
