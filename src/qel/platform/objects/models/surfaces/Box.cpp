/*
 * Tests a box against rays, spheres and other boxes, and meshes it as six flat faces.
 * ModelMatrix() is the common source: it turns axes and lengths into three edge vectors, from
 * which IsDegenerate(), Shape() and the ray test all work. The centre is kept out of that matrix
 * and travels separately as GeometryOffset(). A degenerate box fails the tests, yields no samples
 * and is not shared.
 */
#include <qel/platform/objects/models/surfaces/Box.h>

#include <qel/platform/objects/models/curves/Linear.h>
#include <qel/platform/objects/models/surfaces/Parallelepiped.h>
#include <qel/platform/objects/models/surfaces/Sphere.h>
#include <qel/platform/objects/models/surfaces/SurfaceMesher.h>

#include <algorithm>

namespace QEL::Objects {
namespace {

constexpr int kFewestCount = 2;
constexpr double kHalf = 0.5;
constexpr SBox3 kUnitBox({-kHalf, -kHalf, -kHalf}, {kHalf, kHalf, kHalf});

/// The face of the unit box on which coordinate `axis` has the sign of `side`.
void AddFace(SurfaceMesher& mesher, int axis, double side, const vec3i& counts) {
    // Taking the axes in cyclic order makes u x v point along +axis: for axis 2, u is 0 and v is
    // 1.
    const int uAxis = (axis + 1) % 3;
    const int vAxis = (axis + 2) % 3;
    const auto range = [&](int along) {
        return SampleRange{0, 1, std::clamp(counts[along], kFewestCount, APrimitiveContext::kMaxSamplingCount)};
    };

    // On the negative side u runs backwards, which turns the grid to face outward. The texture
    // coordinate is mirrored along with it, so u = 0.25 reads the image at 0.75 there.
    mesher.AddGrid(side > 0 ? range(uAxis) : range(uAxis).Reversed(), range(vAxis), [&](double u, double v) {
        SurfaceSample sample{.texCoord = UprightTexCoord(side > 0 ? u : 1 - u, v)};
        sample.normal[axis] = side;
        sample.position[axis] = side * kHalf;
        sample.position[uAxis] = u - kHalf;
        sample.position[vAxis] = v - kHalf;
        return sample;
    });
}

} // namespace

template <class T>
void Box<T>::NormalizeAxes() {
    // Optional for callers, because ModelMatrix() normalizes its own copies of the axes.
    for (vec3<T>& axis : mAxes)
        axis = Normalized(axis);
}

template <class T>
bool Box<T>::Intersect(const Ray<T>& ray, T& t0, T& t1) const {
    if (IsDegenerate()) return false;

    const mat4d toUnitBox = Inverse(ModelMatrix());
    const vec3d origin = TransformVector(vec3d(ray.Origin()) - GeometryOffset(), toUnitBox);
    // The direction is not normalized again, so distances along the line keep the ray's own scale.
    // For a box of length 4 and a ray from x = -6 along +x, the origin becomes -1.5 and the
    // direction 0.25: it enters at 1 / 0.25 = 4 and leaves at 8.
    const vec3d direction = TransformVector(vec3d(ray.Direction()), toUnitBox);
    if (!IsFinite(origin + direction) || direction == vec3d()) return false;

    double enter = -SBox3::kInfinity;
    double leave = SBox3::kInfinity;
    if (!kUnitBox.ClipLine(origin, direction, enter, leave)) return false;

    t0 = T(enter);
    t1 = T(leave);
    // A box wholly behind the ray gives false although t0 and t1 have been written.
    return t1 >= 0;
}

template <class T>
bool Box<T>::Intersect(const Sphere<T>& sphere) const {
    return !IsDegenerate() && Shape().DistanceTo(sphere.GeometryOffset()) <= sphere.Reach();
}

template <class T>
bool Box<T>::ContainedIn(const Sphere<T>& sphere) const {
    return !IsDegenerate() && Shape().FarthestDistanceTo(sphere.GeometryOffset()) <= sphere.Reach();
}

template <class T>
bool Box<T>::Intersect(const SBox3& box) const {
    return !IsDegenerate() && Shape().Intersects(box);
}

template <class T>
bool Box<T>::ContainedIn(const SBox3& box) const {
    return !IsDegenerate() && box.Contains(BoundingBox());
}

template <class T>
bool Box<T>::IsDegenerate() const {
    // A negative length does not make a box degenerate, since ModelMatrix() takes its magnitude.
    return !IsSoundPlacement(ModelMatrix(), GeometryOffset());
}

template <class T>
SBox3 Box<T>::BoundingBox() const {
    return IsDegenerate() ? SBox3() : Shape().Bounds();
}

template <class T>
EPrimitiveType Box<T>::PrimitiveType(const APrimitiveContext& context) const {
    return SurfaceMesher::PrimitiveType(context);
}

template <class T>
ListOfInts Box<T>::ActiveSamplingCount(const APrimitiveContext& context) const {
    ListOfInts counts{mCounts.x, mCounts.y, mCounts.z};
    for (int& count : counts)
        count = context.ScaledCount(count, kFewestCount);
    return counts;
}

template <class T>
bool Box<T>::SamplePoints(IVertexBufferBuilder& vertices, IIndexBufferBuilder& indices, const ListOfInts& counts,
                          const APrimitiveContext& context) const {
    if (IsDegenerate()) return false;

    // A list with fewer than three counts is ignored as a whole in favour of the box's own.
    // AddFace clamps whichever is used.
    const vec3i asked = counts.size() < 3 ? mCounts : vec3i(counts[0], counts[1], counts[2]);
    SurfaceMesher mesher(vertices, indices, ModelMatrix(), GeometryOffset(), context);
    for (int axis = 0; axis < 3; ++axis)
        for (const double side : {-1.0, 1.0})
            AddFace(mesher, axis, side, asked);
    return true;
}

template <class T>
AutoPtr<APrimitive> Box<T>::SharedPrimitive() const {
    if (!IsSharable()) return nullptr;

    auto form = Make<Box>();
    // Only the counts carry over; centre, axes and lengths stay at the defaults, as ModelMatrix()
    // and GeometryOffset() hold the placement.
    form->mCounts = mCounts;
    return form;
}

template <class T>
mat4d Box<T>::ModelMatrix() const {
    mat4d matrix;
    for (int i = 0; i < 3; ++i)
        matrix.Axis(i, Normalized(vec3d(mAxes[i])) * std::abs(mLengths[i]));

    // A mirror would turn the faces inward; the box is the same with one axis reversed.
    if (Determinant(matrix.Upper3x3()) < 0) matrix.Axis(2, -matrix.Axis(2));
    return matrix;
}

template <class T>
Parallelepiped Box<T>::Shape() const {
    const mat4d matrix = ModelMatrix();
    // The corner lies half of each edge back from the centre: lengths 2, 4, 6 on the coordinate
    // axes put it at (-1, -2, -3).
    return {GeometryOffset() + TransformVector(kUnitBox.mMin, matrix),
            {matrix.Axis(0), matrix.Axis(1), matrix.Axis(2)}};
}

template class Box<float>;
template class Box<double>;

} // namespace QEL::Objects
