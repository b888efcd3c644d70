#include <qel/platform/objects/math/ADevMatrix.h>

#include <cmath>
#include <limits>

namespace QEL::Objects {

template <class T>
void ADevMatrix::ComputeViewMatrix(mat4<T>& view, const vec3<T>& eye, const vec3<T>& direction, const vec3<T>& up) {
    // Below this sine of the angle between up and the direction, their cross product is mostly rounding.
    constexpr T kParallel = 64 * std::numeric_limits<T>::epsilon();
    // A rounding error of x along z that the view may keep.
    constexpr T kSlant = 4 * std::numeric_limits<T>::epsilon();

    const vec3<T> z = Normalized(direction);
    vec3<T> x = Length(Cross(Normalized(up), z)) > kParallel ? Normalized(Cross(up, z)) : Perpendicular(z);
    // An up nearly along the direction leaves x slanted by the rounding of its cross product.
    if (const T slant = Dot(x, z); std::abs(slant) > kSlant) x = Normalized(x - z * slant);

    view = Transposed(mat4<T>::FromAxes(x, Cross(z, x), z));
    view.Origin(-TransformVector(eye, view));
}

template <class T>
bool ADevMatrix::ComputeFOVProjection(mat4<T>& projection, T fov, T aspect, T nearZ, T farZ, bool leftHanded) {
    const bool farIsInfinite = farZ == std::numeric_limits<T>::infinity();
    if (!std::isfinite(nearZ) || !(std::isfinite(farZ) || farIsInfinite) || nearZ == farZ) return false;

    const T scaleY = 1 / std::tan(fov / 2);
    const T scaleX = (leftHanded ? scaleY : -scaleY) / aspect;
    const T depth = farZ - nearZ;
    // At infinity, the limits as the far plane recedes: depth 1 - near / z.
    const T depthScale = farIsInfinite ? 1 : farZ / depth;
    const T depthOffset = farIsInfinite ? -nearZ : -nearZ * farZ / depth;
    projection = {{scaleX, 0, 0, 0}, {0, scaleY, 0, 0}, {0, 0, depthScale, 1}, {0, 0, depthOffset, 0}};
    return true;
}

template <class T>
bool ADevMatrix::ComputeOrthoProjection(mat4<T>& projection, T width, T height, T nearZ, T farZ, bool leftHanded) {
    if (!std::isfinite(nearZ) || !std::isfinite(farZ) || nearZ == farZ) return false;

    const T depth = farZ - nearZ;
    projection = mat4<T>::Scaling({(leftHanded ? 2 : -2) / width, 2 / height, 1 / depth});
    projection[3][2] = -nearZ / depth;
    return true;
}

template void ADevMatrix::ComputeViewMatrix(mat4f&, const vec3f&, const vec3f&, const vec3f&);
template void ADevMatrix::ComputeViewMatrix(mat4d&, const vec3d&, const vec3d&, const vec3d&);
template bool ADevMatrix::ComputeFOVProjection(mat4f&, float, float, float, float, bool);
template bool ADevMatrix::ComputeFOVProjection(mat4d&, double, double, double, double, bool);
template bool ADevMatrix::ComputeOrthoProjection(mat4f&, float, float, float, float, bool);
template bool ADevMatrix::ComputeOrthoProjection(mat4d&, double, double, double, double, bool);

} // namespace QEL::Objects
