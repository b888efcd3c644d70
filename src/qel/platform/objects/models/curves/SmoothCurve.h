#pragma once

#include <qel/platform/objects/models/curves/Curve.h>

namespace QEL::Objects {

/// A curve that lines can only approximate: it gives the point at a parameter, and is sampled over its interval.
template <class T>
class SmoothCurve : public Curve<T> {
public:
    /// False for a degenerate curve, which has no points.
    virtual bool IsValid() const = 0;

    /// In model coordinates, for a parameter from 0 to 1.
    virtual vec3d PointAt(double t) const = 0;

    void AppendSamples(int count, CurveSamples& samples) const override;
    int CountForTolerance(double tolerance) const override;

protected:
    /// Where to sample: evenly over the interval, unless the curve knows better.
    virtual std::vector<double> Parameters(int count) const;

    /// Adds to the samples, or mends, whatever joins the curve's ends.
    virtual void Close(std::vector<vec3d>&) const {}

    /// Points whose convex hull holds the curve between two parameters, or none when the curve knows no such points.
    /// Sampling by tolerance trusts them to bound how far a line strays from the curve; without them, it can only
    /// probe the curve densely between the samples.
    virtual std::vector<vec3d> Hull(double, double) const { return {}; }

private:
    bool StaysWithin(double tolerance, const std::vector<double>& parameters) const;
    bool PieceStaysWithin(double tolerance, const vec3d& from, const vec3d& to, double start, double end,
                          int depth) const;
};

} // namespace QEL::Objects
