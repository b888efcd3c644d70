/*
 * Turns curves into point lists or into vertex and index buffers. Each path collects CurveSamples
 * through AppendSamples, which the kinds of curve implement, and then moves the points to the
 * wanted origin. The sample count comes from the caller, a tolerance or the level of detail.
 * Strips that touch are merged as they are added, and indices are written only for line lists.
 */
#include <qel/platform/objects/models/curves/Curve.h>

#include <qel/platform/objects/models/APrimitiveContext.h>
#include <qel/platform/objects/models/IBufferBuilder.h>
#include <qel/platform/objects/system/ObjModel.h>

#include <algorithm>

namespace QEL::Objects {
namespace {

/// The coarsest level of detail still draws a circle as an octagon.
constexpr int kCoarsestCount = 9;

void AddLineIndices(const CurveSamples& samples, int base, IIndexBufferBuilder& indices) {
    int start = 0;
    for (const int end : samples.StripEnds()) {
        for (int i = start + 1; i < end; ++i)
            indices.AddLine(base + i - 1, base + i);
        start = end;
    }
}

} // namespace

void CurveSamples::AddStrip(std::span<const vec3d> strip) {
    if (strip.size() < 2 || !std::ranges::all_of(strip, [](const vec3d& p) { return IsFinite(p); })) return;

    // The shared point is stored once and the old end is dropped, so both strips become one: 4
    // points joined by 3 more leave 6 points and a single end. The match must be exact.
    if (!mPoints.empty() && mPoints.back() == strip.front()) {
        mPoints.pop_back();
        mStripEnds.pop_back();
    }
    mPoints.insert(mPoints.end(), strip.begin(), strip.end());
    mStripEnds.push_back(int(mPoints.size()));
}

template <class T>
bool Curve<T>::Fillable(bool fill) {
    // Switching the fill off is never refused. After a refusal the flag keeps its former value.
    if (const wchar_t* refusal = fill ? FillRefusal() : nullptr)
        ObjModel::Error(refusal);
    else
        mFillable = fill;
    return mFillable;
}

template <class T>
bool Curve<T>::GetSamplePoints(int count, ListOfPoints3D<T>& points, const APrimitiveContext* context) const {
    CurveSamples samples;
    AppendSamples(count, samples);

    // The origin is subtracted in double, before the narrowing to T, so points far from zero keep
    // their detail.
    const vec3d origin = context ? context->Origin() : vec3d();
    points.clear();
    points.reserve(samples.Points().size());
    for (const vec3d& point : samples.Points())
        points.emplace_back(point - origin);
    return !points.empty();
}

template <class T>
bool Curve<T>::GetSamplePoints(IVertexBufferBuilder& vertices, IIndexBufferBuilder& indices, float tolerance,
                               const vec3d& origin) const {
    // A NaN tolerance also falls back to the curve's own count.
    const int count = tolerance > 0 ? CountForTolerance(tolerance) : mSamplingCount;
    return SamplePoints(vertices, indices, {count}, {APrimitiveContext::kFullLOD, origin});
}

template <class T>
ListOfInts Curve<T>::ActiveSamplingCount(const APrimitiveContext& context) const {
    // The second argument is 9 for a sampling count of 64, 5 for 5, and 2 for 1.
    return {context.ScaledCount(mSamplingCount, std::clamp(mSamplingCount, 2, kCoarsestCount))};
}

template <class T>
bool Curve<T>::SamplePoints(IVertexBufferBuilder& vertices, IIndexBufferBuilder& indices, const ListOfInts& counts,
                            const APrimitiveContext& context) const {
    CurveSamples samples;
    AppendSamples(counts.empty() ? mSamplingCount : counts.front(), samples);
    // Leaves both builders untouched.
    if (samples.Points().empty()) return false;

    const EPrimitiveType type = PrimitiveType(context);
    indices.PrimitiveType(type);
    // Must run before the positions are added, because the current vertex count is the base of the
    // new indices.
    if (type == EPrimitiveType::LineList) AddLineIndices(samples, vertices.VertexCount(), indices);

    for (const vec3d& point : samples.Points())
        vertices.AddPosition(vec3f(point - context.Origin()));
    return true;
}

template <class T>
AutoPtr<APrimitive> Curve<T>::SampledAlike(AutoPtr<Curve> form) const {
    // The interval is not handed over; the form keeps its own.
    form->mSamplingCount = mSamplingCount;
    form->mFillable = mFillable;
    return form;
}

template class Curve<float>;
template class Curve<double>;

} // namespace QEL::Objects
