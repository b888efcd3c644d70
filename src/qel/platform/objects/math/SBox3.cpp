#include <qel/platform/objects/math/SBox3.h>

#include <algorithm>
#include <cmath>

namespace QEL::Objects {
namespace {

/// Each row adds its least and its greatest contribution, which spares transforming eight corners. Reads a float
/// matrix in place, each value widened as it is used.
template <class T>
SBox3 AffineImage(const SBox3& box, const mat4<T>& matrix) {
    const vec3d origin(matrix.Origin());
    SBox3 image(origin, origin);
    double* const least = image.mMin.Data();
    double* const greatest = image.mMax.Data();
    // Unrolled, the image stays in registers and each factor's tests are its own branches.
#pragma GCC unroll 3
    for (int row = 0; row < 3; ++row) {
        const double low = box.mMin.Data()[row];
        const double high = box.mMax.Data()[row];
#pragma GCC unroll 3
        for (int column = 0; column < 3; ++column) {
            const double factor = matrix[row][column];
            if (factor == 0) continue; // An unbounded side times zero would be NaN.

            least[column] += factor * (factor > 0 ? low : high);
            greatest[column] += factor * (factor > 0 ? high : low);
        }
    }
    return image;
}

/// The part of IncludeBox for a box with a face of y or z that is not a number: the sum keeps it.
[[gnu::noinline]] void KeepFacesThatAreNotANumber(SBox3& sum, const SBox3& other) {
    for (const int axis : {1, 2}) {
        if (std::isnan(other.mMin[axis])) sum.mMin[axis] = other.mMin[axis];
        if (std::isnan(other.mMax[axis])) sum.mMax[axis] = other.mMax[axis];
    }
}

SBox3 ProjectedImage(const SBox3& box, const mat4d& matrix) {
    SBox3 image;
    for (int corner = 0; corner < SBox3::kCornerCount; ++corner)
        image.IncludePoint(ProjectPoint(box[corner], matrix));
    return image;
}

} // namespace

std::array<int, 3> SBox3::AxisByLength() const {
    const vec3d size = Size();
    std::array axes{0, 1, 2};
    for (const int i : {0, 1, 0})
        if (size[axes[i]] > size[axes[i + 1]]) std::swap(axes[i], axes[i + 1]);
    return axes;
}

void SBox3::IncludeBox(const SBox3& other) {
    if (other.IsEmpty()) return;

    // std::min and std::max keep a face of this box that is not a number, and drop one of the other's.
    mMin = {std::min(mMin.x, other.mMin.x), std::min(mMin.y, other.mMin.y), std::min(mMin.z, other.mMin.z)};
    mMax = {std::max(mMax.x, other.mMax.x), std::max(mMax.y, other.mMax.y), std::max(mMax.z, other.mMax.z)};
    mRadius = kRadiusNotComputed;
    // Its x is a number, being not empty. A sum of the other faces is not one when a face is not, and seldom else (an
    // unbounded side), so that the common box pays three additions and a test.
    if (std::isnan(other.mMin.y + other.mMax.y + other.mMin.z + other.mMax.z)) [[unlikely]]
        KeepFacesThatAreNotANumber(*this, other);
}

/// A turn carries a face of y or z that is not a number into x, which would leave the image empty, so that what
/// holds it culls and misses a node it draws: the image keeps y and z no number and spans every x.
[[gnu::noinline]] static SBox3 ImageWithoutANumber() {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    return {{-SBox3::kInfinity, kNaN, kNaN}, {SBox3::kInfinity, kNaN, kNaN}};
}

template <class T>
void SBox3::TransformAndRebox(const mat4<T>& matrix) {
    if (IsEmpty()) return;
    const SBox3 image = matrix.IsAffine() ? AffineImage(*this, matrix) : ProjectedImage(*this, mat4d(matrix));
    // Only a face of this box that is not a number, or a matrix that holds none, can leave the image empty.
    if (image.IsEmpty() && std::isnan(mMin.y + mMax.y + mMin.z + mMax.z) && IsFinite(matrix)) [[unlikely]]
        *this = ImageWithoutANumber();
    else
        *this = image;
}

bool SBox3::ClipLine(const vec3d& origin, const vec3d& direction, double& t0, double& t1) const {
    if (IsEmpty() || !IsFinite(origin) || !IsFinite(direction)) return false;

    for (int axis = 0; axis < 3; ++axis) {
        if (direction[axis] == 0) {
            if (origin[axis] < mMin[axis] || origin[axis] > mMax[axis]) return false;
            continue;
        }
        const double atMin = (mMin[axis] - origin[axis]) / direction[axis];
        const double atMax = (mMax[axis] - origin[axis]) / direction[axis];
        t0 = std::max(t0, std::min(atMin, atMax));
        t1 = std::min(t1, std::max(atMin, atMax));
    }
    return t0 <= t1;
}

template void SBox3::TransformAndRebox(const mat4f&);
template void SBox3::TransformAndRebox(const mat4d&);

} // namespace QEL::Objects
