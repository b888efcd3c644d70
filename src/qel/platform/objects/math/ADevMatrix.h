#pragma once

#include <qel/platform/objects/math/Matrix.h>

namespace QEL::Objects {

/// The single-precision matrix that devices draw with: a `mat4<float>`, to and from which it converts freely, with
/// the builders of view and projection matrices.
///
/// View space has x to the right, y up and z away from the eye. Projections map depth to 0..1 whatever the
/// handedness; a right-handed one differs only in its negated first row.
class ADevMatrix : public mat4<float> {
public:
    using mat4<float>::mat4;
    constexpr ADevMatrix() = default;
    constexpr ADevMatrix(const mat4<float>& values) : mat4<float>(values) {}

    static const ADevMatrix& Identity();

    /// Applies inner first.
    static ADevMatrix Multiply(const mat4<float>& inner, const mat4<float>& outer) { return inner * outer; }

    /// A singular matrix is not detected and yields values that are not finite.
    static ADevMatrix Invert(const mat4<float>& source) { return Inverse(source); }
    /// The source may be this matrix.
    void SetInverse(const mat4<float>& source) { *this = Inverse(source); }

    /// The x axis is up x direction, and the view is orthonormal: an up vector along the direction, or so near it
    /// that their cross product is mostly rounding, is replaced by some perpendicular.
    template <class T>
    static void ComputeViewMatrix(mat4<T>& view, const vec3<T>& eye, const vec3<T>& direction, const vec3<T>& up);

    /// `fov` is the full vertical angle in radians, `aspect` width over height. The far plane may lie at infinity.
    /// False, leaving `projection` as it was, where the planes make no volume: a near plane at the far one, or one that
    /// is not a number or not finite. A near plane beyond the far one is built as given, with depth falling towards
    /// the eye: drawn under the default depth test, which keeps the smaller depth, what lies farthest then shows.
    template <class T>
    static bool ComputeFOVProjection(mat4<T>& projection, T fov, T aspect, T nearZ, T farZ, bool leftHanded);

    /// The same; both planes must be finite.
    template <class T>
    static bool ComputeOrthoProjection(mat4<T>& projection, T width, T height, T nearZ, T farZ, bool leftHanded);
};

inline const ADevMatrix& ADevMatrix::Identity() {
    static constexpr ADevMatrix kIdentity;
    return kIdentity;
}

} // namespace QEL::Objects
