#pragma once

#include <qel/platform/objects/models/curves/Curve.h>

namespace QEL::Objects {

/// Curves, lists among them, that are drawn as one: a line list. The list's own fill flag decides whether the whole is
/// filled. Each member keeps its interval and its sampling count; the list's count scales those, the default standing
/// for their own. The geometry offset is the centre of the box.
template <class T>
class ListOfCurves
    : public Prototype<ListOfCurves<T>, Curve<T>, ByPrecision<T>("ListOfCurves<float>", "ListOfCurves<double>")> {
public:
    /// Refuses null, and a curve that would make the list contain itself.
    bool Add(AutoPtr<Curve<T>> curve);
    void Clear() { mCurves.clear(); }

    int Count() const { return int(mCurves.size()); }
    Curve<T>* operator[](int index) const { return mCurves[index].Get(); }
    auto begin() const { return mCurves.begin(); }
    auto end() const { return mCurves.end(); }

    SBox3 BoundingBox() const override;
    vec3d GeometryOffset() const override { return BoundingBox().Center(); }
    EPrimitiveType PrimitiveType(const APrimitiveContext&) const override { return EPrimitiveType::LineList; }
    void AppendSamples(int count, CurveSamples& samples) const override;
    int CountForTolerance(double tolerance) const override;

private:
    bool IsWithin(const Curve<T>& curve) const;

    std::vector<AutoPtr<Curve<T>>> mCurves;
};

} // namespace QEL::Objects
