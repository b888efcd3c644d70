/*
 * Turns a surface's intervals and sample counts into vertex and index data, and decides when a
 * surface can be drawn through a unit form. Both GetSamplePoints overloads end in SamplePoints,
 * which orders the ranges, refuses a degenerate shape and hands a SurfaceMesher to the subclass's
 * Tessellate. In SharableSurface, IsSharable governs the rest: when it is false, SharedPrimitive
 * returns null and Name falls back to the class name.
 */
#include <qel/platform/objects/models/surfaces/Surface.h>

#include <qel/platform/objects/models/surfaces/SurfaceMesher.h>

#include <algorithm>

namespace QEL::Objects {
namespace {

/// The coarsest level of detail still draws a circle as an octagon, and half of one in four steps.
constexpr vec2i kCoarsestCounts(9, 5);

/// Ascending and within 0..1, so that no interval turns the surface inside out or takes it out of its box.
template <class T>
SampleRange RangeOver(const ParamInterval<T>& interval, int count, int fewest) {
    // Bounds of 0.8 and 0.2 become the range 0.2..0.8. A NaN bound passes through std::clamp, and
    // equal bounds stay equal; SamplePoints refuses both.
    const double start = std::clamp<double>(interval.start, 0, 1);
    const double end = std::clamp<double>(interval.end, 0, 1);
    const SampleRange range{start, end, std::clamp(count, fewest, APrimitiveContext::kMaxSamplingCount)};
    return start < end ? range : range.Reversed();
}

int Scaled(int count, float factor) {
    // The cap comes before the cast, since converting a double beyond the range of int is
    // undefined. 33 samples at a factor of 0.5 give 17; a negative or NaN product gives 0, which
    // RangeOver raises to the fewest.
    const double scaled = std::round(double(count) * factor);
    return scaled > 0 ? int(std::min<double>(scaled, APrimitiveContext::kMaxSamplingCount)) : 0;
}

} // namespace

template <class T>
bool Surface<T>::GetSamplePoints(IVertexBufferBuilder& vertices, IIndexBufferBuilder& indices, int countU, int countV,
                                 const vec3d& origin, bool leftHanded) const {
    APrimitiveContext context(APrimitiveContext::kFullLOD, origin);
    context.IsLeftHanded(leftHanded);
    return SamplePoints(vertices, indices, {countU, countV}, context);
}

template <class T>
bool Surface<T>::GetSamplePoints(IVertexBufferBuilder& vertices, IIndexBufferBuilder& indices, float detail,
                                 const vec3d& origin, bool leftHanded) const {
    return GetSamplePoints(vertices, indices, Scaled(mCounts.x, detail), Scaled(mCounts.y, detail), origin, leftHanded);
}

template <class T>
bool Surface<T>::IsDegenerate() const {
    return !IsSoundPlacement(this->ModelMatrix(), this->GeometryOffset());
}

template <class T>
EPrimitiveType Surface<T>::PrimitiveType(const APrimitiveContext& context) const {
    return SurfaceMesher::PrimitiveType(context);
}

template <class T>
ListOfInts Surface<T>::ActiveSamplingCount(const APrimitiveContext& context) const {
    // mFewest is applied last, so that small counts cannot undercut it: with a fewest of 4 x 4,
    // counts of 33 x 17 give 9 x 5, and 6 x 3 give 6 x 4.
    const vec2i coarsest = Max(mFewest, Min(mCounts, kCoarsestCounts));
    return {context.ScaledCount(mCounts.x, coarsest.x), context.ScaledCount(mCounts.y, coarsest.y)};
}

template <class T>
bool Surface<T>::SamplePoints(IVertexBufferBuilder& vertices, IIndexBufferBuilder& indices, const ListOfInts& counts,
                              const APrimitiveContext& context) const {
    const vec2i asked = counts.size() < 2 ? mCounts : vec2i(counts[0], counts[1]);
    const SampleRange u = RangeOver(mIntervalU, asked.x, mFewest.x);
    const SampleRange v = RangeOver(mIntervalV, asked.y, mFewest.y);
    // Must precede the mesher, whose constructor needs a sound placement and already writes to the
    // index builder.
    if (IsDegenerate() || !(u.from < u.to && v.from < v.to)) return false;

    SurfaceMesher mesher(vertices, indices, this->ModelMatrix(), this->GeometryOffset(), context);
    Tessellate(mesher, u, v);
    return true;
}

template <class T>
bool SharableSurface<T>::IsSharable() const {
    const auto isWhole = [](const ParamInterval<T>& interval) { return interval.start == 0 && interval.end == 1; };
    return isWhole(this->IntervalU()) && isWhole(this->IntervalV()) && !this->IsDegenerate();
}

template <class T>
AutoPtr<APrimitive> SharableSurface<T>::SharedPrimitive() const {
    if (!IsSharable()) return nullptr;

    AutoPtr<Surface<T>> form = UnitForm();
    // UnitForm may return a form with its class's default counts, as Torus does, so this surface's
    // counts are carried over.
    form->SamplingCountU(this->SamplingCountU());
    form->SamplingCountV(this->SamplingCountV());
    return form;
}

template <class T>
const UString* SharableSurface<T>::Name() const {
    if (!IsSharable()) return this->ClassName();

    // Every node of a shared form asks for it at each realization: the text is joined in a buffer that the thread
    // keeps, as "UnitTorus<float>(0.25)".
    thread_local KString name;
    name.assign(L"Unit").append(TextOf(this->ClassName())).append(L"(").append(Proportions()).append(L")");
    return Intern(name);
}

template class Surface<float>;
template class Surface<double>;
template class SharableSurface<float>;
template class SharableSurface<double>;

} // namespace QEL::Objects
