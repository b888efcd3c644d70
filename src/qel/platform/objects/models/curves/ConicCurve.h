#pragma once

#include <qel/platform/objects/models/curves/EllipseArcImp.h>
#include <qel/platform/objects/models/curves/SmoothCurve.h>

namespace QEL::Objects {

/// The frame of circles, ellipses and their arcs, which differ only in how they state their Shape. The parameter runs
/// evenly from the start angle to the end angle. Every whole circle and ellipse shares the unit circle.
template <class T>
class ConicCurve : public SmoothCurve<T> {
public:
    /// The whole curve, whatever its interval.
    virtual EllipseArcImp<double> Shape() const = 0;
    /// The part within the interval, its end angle at or beyond its start angle.
    EllipseArcImp<double> ActiveShape() const;

    /// Judges the axes' parallelism in T, in which they were given.
    bool IsValid() const override { return ActiveShape().IsValid(EllipseArcImp<T>::kParallelSine); }
    vec3d PointAt(double t) const override;

    SBox3 BoundingBox() const override { return IsValid() ? ActiveShape().BoundingBox() : SBox3(); }
    vec3d GeometryOffset() const override { return Shape().GeometryOffset(); }

    bool IsSharable() const override;
    AutoPtr<APrimitive> SharedPrimitive() const override;
    mat4d ModelMatrix() const override;
    const UString* Name() const override;

protected:
    std::vector<double> Parameters(int count) const override;
    void Close(std::vector<vec3d>& points) const override;
    std::vector<vec3d> Hull(double start, double end) const override;
};

} // namespace QEL::Objects
