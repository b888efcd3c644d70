#pragma once

#include <qel/platform/objects/models/APrimitive.h>
#include <qel/platform/objects/models/ParamInterval.h>
#include <qel/platform/objects/strings/KString.h>

namespace QEL::Objects {

class SurfaceMesher;
struct SampleRange;
template <class T>
class Ray;
template <class T>
class Sphere;

/// A model that is drawn as a grid over two parameters, u and v, which run from 0 to 1. Samples carry a position, an
/// outward unit normal and a texture coordinate.
///
/// Values are kept as they are given; radii and heights count by their magnitude, and axes by their direction.
/// The intersection and containment tests of the subclasses are exact. They take the whole shape, whatever its
/// intervals; a closed shape counts as a solid; touching is meeting; and a degenerate shape meets nothing.
/// A cylinder given as (radius, height) is centred on the origin, about the y axis.
template <class T>
class Surface : public Identified<Surface<T>, APrimitive, ByPrecision<T>("Surface<float>", "Surface<double>")> {
public:
    /// The number of samples along each parameter at full detail, both ends included.
    int SamplingCountU() const { return mCounts.x; }
    void SamplingCountU(int count) { mCounts.x = count; }
    int SamplingCountV() const { return mCounts.y; }
    void SamplingCountV(int count) { mCounts.y = count; }

    /// The part of the surface that is sampled.
    const ParamInterval<T>& IntervalU() const { return mIntervalU; }
    ParamInterval<T>& IntervalU() { return mIntervalU; }
    void IntervalU(const ParamInterval<T>& interval) { mIntervalU = interval; }
    const ParamInterval<T>& IntervalV() const { return mIntervalV; }
    ParamInterval<T>& IntervalV() { return mIntervalV; }
    void IntervalV(const ParamInterval<T>& interval) { mIntervalV = interval; }

    /// Appends a triangle list relative to `origin`, wound for a view of that handedness. False when there is none.
    bool GetSamplePoints(IVertexBufferBuilder& vertices, IIndexBufferBuilder& indices, int countU, int countV,
                         const vec3d& origin, bool leftHanded) const;
    /// The same with the surface's own counts times `detail`.
    bool GetSamplePoints(IVertexBufferBuilder& vertices, IIndexBufferBuilder& indices, float detail,
                         const vec3d& origin, bool leftHanded) const;

    /// True for a shape without area, or with a value that is not finite.
    virtual bool IsDegenerate() const;

    EPrecision GetPrecision() const override { return kPrecisionOf<T>; }
    EVertexFormat SupportedChannels() const override { return EVertexFormat::PositionNormalTexCoord; }
    EPrimitiveType PrimitiveType(const APrimitiveContext& context) const override;
    ListOfInts ActiveSamplingCount(const APrimitiveContext& context) const override;
    bool SamplePoints(IVertexBufferBuilder& vertices, IIndexBufferBuilder& indices, const ListOfInts& counts,
                      const APrimitiveContext& context) const override;

protected:
    /// `fewest` are the counts below which the shape would collapse.
    Surface(const vec2i& counts, const vec2i& fewest) : mCounts(counts), mFewest(fewest) {}

    /// Adds the grids of a surface that is not degenerate, in the frame that `ModelMatrix` carries onto it.
    virtual void Tessellate(SurfaceMesher& mesher, const SampleRange& u, const SampleRange& v) const = 0;

private:
    ParamInterval<T> mIntervalU;
    ParamInterval<T> mIntervalV;
    vec2i mCounts;
    vec2i mFewest;
};

/// A surface that is an affine image of a unit form. It is sharable while both its intervals are whole.
template <class T>
class SharableSurface : public Surface<T> {
public:
    bool IsSharable() const override;
    AutoPtr<APrimitive> SharedPrimitive() const override;
    const UString* Name() const override;

protected:
    using Surface<T>::Surface;

    virtual AutoPtr<Surface<T>> UnitForm() const = 0;
    /// What tells the unit forms of a class apart, if it has several.
    virtual KString Proportions() const { return {}; }
};

} // namespace QEL::Objects
