#pragma once

#include <qel/platform/objects/models/curves/ConicCurve.h>

namespace QEL::Objects {

/// A whole ellipse. Its values are kept as they are given; only the directions of the axes count.
template <class T>
class Ellipse final : public Prototype<Ellipse<T>, ConicCurve<T>, ByPrecision<T>("Ellipse<float>", "Ellipse<double>")> {
public:
    /// Degenerate.
    Ellipse() = default;
    Ellipse(const vec3<T>& center, const vec3<T>& majorAxis, const vec3<T>& minorAxis, T majorRadius, T minorRadius)
        : mGeometry{center, majorAxis, minorAxis, majorRadius, minorRadius} {}

    /// Its angles and arc type play no part.
    const EllipseArcImp<T>& Geometry() const { return mGeometry; }
    EllipseArcImp<T>& Geometry() { return mGeometry; }

    EllipseArcImp<double> Shape() const override {
        EllipseArcImp<double> whole = mGeometry.Widened();
        whole.startAngle = 0;
        whole.endAngle = kTwoPi<double>;
        whole.arcType = EArcType::Open;
        return whole;
    }

private:
    EllipseArcImp<T> mGeometry;
};

/// An arc of an ellipse, turning from the major axis towards the minor one.
template <class T>
class EllipseArc final
    : public Prototype<EllipseArc<T>, ConicCurve<T>, ByPrecision<T>("EllipseArc<float>", "EllipseArc<double>")> {
public:
    /// Degenerate.
    EllipseArc() = default;
    explicit EllipseArc(const EllipseArcImp<T>& geometry) : mGeometry(geometry) {}

    const EllipseArcImp<T>& Geometry() const { return mGeometry; }
    EllipseArcImp<T>& Geometry() { return mGeometry; }

    EllipseArcImp<double> Shape() const override { return mGeometry.Widened(); }

private:
    const wchar_t* FillRefusal() const override {
        return mGeometry.arcType == EArcType::Open ? L"Cannot fill opened ellipse arc." : nullptr;
    }

    EllipseArcImp<T> mGeometry;
};

} // namespace QEL::Objects
