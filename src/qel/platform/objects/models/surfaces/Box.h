#pragma once

#include <qel/platform/objects/models/surfaces/Surface.h>

namespace QEL::Objects {

struct Parallelepiped;

/// A solid box about its centre. Along each axis, of which only the direction counts, it measures the matching length
/// from face to face. Its tests follow the rules of `Surface`, and stay exact when the axes are not at right angles.
template <class T>
class Box final : public Prototype<Box<T>, APrimitive, ByPrecision<T>("Box<float>", "Box<double>")> {
public:
    using AxisArray = std::array<vec3<T>, 3>;

    /// The unit cube about the origin.
    Box() = default;
    Box(const vec3<T>& center, const AxisArray& axes, const vec3<T>& lengths)
        : mCenter(center), mAxes(axes), mLengths(lengths) {}

    const vec3<T>& Center() const { return mCenter; }
    void Center(const vec3<T>& center) { mCenter = center; }
    const AxisArray& Axes() const { return mAxes; }
    void Axes(const AxisArray& axes) { mAxes = axes; }
    const vec3<T>& Lengths() const { return mLengths; }
    void Lengths(const vec3<T>& lengths) { mLengths = lengths; }

    /// Gives the axes unit length; the shape stays as it is.
    void NormalizeAxes();

    /// The number of samples along each axis at full detail, both ends included.
    const vec3i& SamplingCounts() const { return mCounts; }
    void SamplingCounts(const vec3i& counts) { mCounts = counts; }

    /// Where the ray's line enters and leaves, t0 <= t1; t0 is negative for a ray that starts inside.
    bool Intersect(const Ray<T>& ray, T& t0, T& t1) const;
    bool Intersect(const Sphere<T>& sphere) const;
    bool ContainedIn(const Sphere<T>& sphere) const;
    bool Intersect(const SBox3& box) const;
    bool ContainedIn(const SBox3& box) const;

    /// True for a box without volume, or with a value that is not finite.
    bool IsDegenerate() const;

    SBox3 BoundingBox() const override;
    vec3d GeometryOffset() const override { return vec3d(mCenter); }
    EPrecision GetPrecision() const override { return kPrecisionOf<T>; }
    EVertexFormat SupportedChannels() const override { return EVertexFormat::PositionNormalTexCoord; }
    EPrimitiveType PrimitiveType(const APrimitiveContext& context) const override;
    ListOfInts ActiveSamplingCount(const APrimitiveContext& context) const override;
    bool SamplePoints(IVertexBufferBuilder& vertices, IIndexBufferBuilder& indices, const ListOfInts& counts,
                      const APrimitiveContext& context) const override;

    bool IsSharable() const override { return !IsDegenerate(); }
    AutoPtr<APrimitive> SharedPrimitive() const override;
    mat4d ModelMatrix() const override;
    const UString* Name() const override { return IsSharable() ? "UnitBox"_id : this->ClassName(); }

private:
    Parallelepiped Shape() const;

    vec3<T> mCenter;
    AxisArray mAxes{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    vec3<T> mLengths{1, 1, 1};
    vec3i mCounts{2, 2, 2};
};

extern template class Box<float>;
extern template class Box<double>;

} // namespace QEL::Objects
