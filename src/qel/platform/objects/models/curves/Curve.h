#pragma once

#include <qel/platform/objects/models/APrimitive.h>
#include <qel/platform/objects/models/ParamInterval.h>

#include <span>

namespace QEL::Objects {

/// Sampled curves in model coordinates: runs of joined points.
class CurveSamples {
public:
    /// A strip that begins where the last one ended continues it. One with fewer than two points, or with a point that
    /// is not finite, is dropped.
    void AddStrip(std::span<const vec3d> strip);

    const std::vector<vec3d>& Points() const { return mPoints; }
    /// For each strip, the index after its last point.
    const std::vector<int>& StripEnds() const { return mStripEnds; }

private:
    std::vector<vec3d> mPoints;
    std::vector<int> mStripEnds;
};

/// A model that is drawn as lines, over a parameter that runs from 0 to 1. A closed curve repeats its first sample
/// last, exactly.
template <class T>
class Curve : public Identified<Curve<T>, APrimitive, ByPrecision<T>("Curve<float>", "Curve<double>")> {
public:
    static constexpr int kDefaultSamplingCount = 64;

    /// The number of samples at full detail. Curves made of straight pieces ignore it.
    int SamplingCount() const { return mSamplingCount; }
    void SamplingCount(int count) { mSamplingCount = count; }

    /// The part of the curve that is sampled and boxed.
    const ParamInterval<T>& Interval() const { return mInterval; }
    ParamInterval<T>& Interval() { return mInterval; }
    void Interval(const ParamInterval<T>& interval) { mInterval = interval; }

    /// Whether the curve is drawn as the area it encloses. An open arc or polyline reports an error and stays unfilled.
    /// Answers the flag as it then stands.
    bool Fillable() const { return mFillable; }
    bool Fillable(bool fill);

    /// Replaces `points` by about `count` samples, relative to the context's origin. False when there are none.
    bool GetSamplePoints(int count, ListOfPoints3D<T>& points, const APrimitiveContext* context = nullptr) const;

    /// Appends lines that stay within `tolerance` of the curve, relative to `origin`, and sets the primitive type.
    /// A tolerance that is not positive stands for the curve's own sampling count.
    bool GetSamplePoints(IVertexBufferBuilder& vertices, IIndexBufferBuilder& indices, float tolerance,
                         const vec3d& origin) const;

    EVertexFormat SamplePointChannels() const { return this->SupportedChannels(); }

    /// What every kind of sampling comes down to.
    virtual void AppendSamples(int count, CurveSamples& samples) const = 0;
    /// A count for AppendSamples whose lines stay within a positive tolerance.
    virtual int CountForTolerance(double) const { return 0; }

    EPrecision GetPrecision() const override { return kPrecisionOf<T>; }
    EPrimitiveType PrimitiveType(const APrimitiveContext&) const override { return EPrimitiveType::LineStrip; }
    ListOfInts ActiveSamplingCount(const APrimitiveContext& context) const override;
    bool SamplePoints(IVertexBufferBuilder& vertices, IIndexBufferBuilder& indices, const ListOfInts& counts,
                      const APrimitiveContext& context) const override;

protected:
    /// Why the curve cannot be filled, or null when it can.
    virtual const wchar_t* FillRefusal() const { return nullptr; }

    /// Gives a unit form this curve's sampling count and fill flag.
    AutoPtr<APrimitive> SampledAlike(AutoPtr<Curve> form) const;

private:
    ParamInterval<T> mInterval;
    int mSamplingCount = kDefaultSamplingCount;
    bool mFillable = false;
};

} // namespace QEL::Objects
