#include <qel/platform/objects/math/ADevMatrix.h>

namespace QEL::Objects {

template <class T>
void ADevMatrix::ComputeViewMatrix(mat4<T>& view, const vec3<T>& eye, const vec3<T>& direction, const vec3<T>& up) {
    const vec3<T> z = Normalized(direction);
    vec3<T> x = Normalized(Cross(up, z));
    if (x == vec3<T>()) x = Perpendicular(z);

    view = Transposed(mat4<T>::FromAxes(x, Cross(z, x), z));
    view.Origin(-TransformVector(eye, view));
}

template <class T>
void ADevMatrix::ComputeFOVProjection(mat4<T>& projection, T fov, T aspect, T nearZ, T farZ, bool leftHanded) {
    const T scaleY = 1 / std::tan(fov / 2);
    const T scaleX = (leftHanded ? scaleY : -scaleY) / aspect;
    const T depth = farZ - nearZ;
    projection = {{scaleX, 0, 0, 0}, {0, scaleY, 0, 0}, {0, 0, farZ / depth, 1}, {0, 0, -nearZ * farZ / depth, 0}};
}

template <class T>
void ADevMatrix::ComputeOrthoProjection(mat4<T>& projection, T width, T height, T nearZ, T farZ, bool leftHanded) {
    const T depth = farZ - nearZ;
    projection = mat4<T>::Scaling({(leftHanded ? 2 : -2) / width, 2 / height, 1 / depth});
    projection[3][2] = -nearZ / depth;
}

template void ADevMatrix::ComputeViewMatrix(mat4f&, const vec3f&, const vec3f&, const vec3f&);
template void ADevMatrix::ComputeViewMatrix(mat4d&, const vec3d&, const vec3d&, const vec3d&);
template void ADevMatrix::ComputeFOVProjection(mat4f&, float, float, float, float, bool);
template void ADevMatrix::ComputeFOVProjection(mat4d&, double, double, double, double, bool);
template void ADevMatrix::ComputeOrthoProjection(mat4f&, float, float, float, float, bool);
template void ADevMatrix::ComputeOrthoProjection(mat4d&, double, double, double, double, bool);

} // namespace QEL::Objects
