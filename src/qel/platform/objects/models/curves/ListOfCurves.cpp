/*
 * Passes the work of a list on to its members and combines what they give. Density converts
 * between a count for the list and one for a member: AppendSamples multiplies by it,
 * CountForTolerance divides.
 */
#include <qel/platform/objects/models/curves/ListOfCurves.h>

#include <qel/platform/objects/models/APrimitiveContext.h>

#include <algorithm>

namespace QEL::Objects {
namespace {

/// How many samples a member takes for each one that its list is asked for.
template <class T>
double Density(const Curve<T>& member) {
    // At least 1 sample, since CountForTolerance divides by this. A member with twice the default
    // count has density 2: 50 asked of the list become 100 here, and 100 needed here become 50.
    return double(std::max(member.SamplingCount(), 1)) / Curve<T>::kDefaultSamplingCount;
}

int WholeCount(double count) {
    // Clamped while still a double, because converting an out-of-range value to int is undefined.
    return int(std::clamp<double>(std::ceil(count), 0, APrimitiveContext::kMaxSamplingCount));
}

} // namespace

template <class T>
bool ListOfCurves<T>::IsWithin(const Curve<T>& curve) const {
    const auto* list = InterfaceCast<ListOfCurves>(&curve);
    // The recursion ends because Add keeps cycles out.
    const auto holdsThis = [this](const AutoPtr<Curve<T>>& member) { return IsWithin(*member); };
    return list && (list == this || std::ranges::any_of(list->mCurves, holdsThis));
}

template <class T>
bool ListOfCurves<T>::Add(AutoPtr<Curve<T>> curve) {
    if (!curve || IsWithin(*curve)) return false;

    mCurves.push_back(std::move(curve));
    return true;
}

template <class T>
SBox3 ListOfCurves<T>::BoundingBox() const {
    SBox3 box;
    for (const auto& curve : mCurves)
        box.IncludeBox(curve->BoundingBox());
    return box;
}

template <class T>
void ListOfCurves<T>::AppendSamples(int count, CurveSamples& samples) const {
    for (const auto& curve : mCurves)
        curve->AppendSamples(WholeCount(count * Density(*curve)), samples);
}

template <class T>
int ListOfCurves<T>::CountForTolerance(double tolerance) const {
    int count = 0;
    for (const auto& curve : mCurves)
        count = std::max(count, WholeCount(curve->CountForTolerance(tolerance) / Density(*curve)));
    return count;
}

template class ListOfCurves<float>;
template class ListOfCurves<double>;

} // namespace QEL::Objects
