#pragma once

// The curve nodes that only draw their model. They leave picking to the test of their render items.

#include <qel/nodes/curves/ALineNode.h>
#include <qel/platform/objects/models/curves/Ellipse.h>
#include <qel/platform/objects/models/curves/ListOfCurves.h>
#include <qel/platform/objects/models/curves/Polyline.h>
#include <qel/platform/objects/models/curves/SplineCurve.h>

namespace QEL::Graphics {

template <class T>
class EllipseNode : public Identified<EllipseNode<T>, SampledCurveNode<T, Ellipse<T>>,
                                      ByPrecision<T>("EllipseNode<float>", "EllipseNode<double>")> {
public:
    explicit EllipseNode(const AutoPtr<Ellipse<T>>& ellipse = nullptr)
        : EllipseNode::Identified(ellipse.Get(), NodeFlags::HasLODs) {}
};

template <class T>
class EllipseArcNode : public Identified<EllipseArcNode<T>, SampledCurveNode<T, EllipseArc<T>>,
                                         ByPrecision<T>("EllipseArcNode<float>", "EllipseArcNode<double>")> {
public:
    explicit EllipseArcNode(const AutoPtr<EllipseArc<T>>& arc = nullptr)
        : EllipseArcNode::Identified(arc.Get(), NodeFlags::HasLODs) {}
};

/// Keeps levels of detail only when it is made with its model.
template <class T>
class BezierCurveNode : public Identified<BezierCurveNode<T>, SampledCurveNode<T, BezierCurve<T>>,
                                          ByPrecision<T>("BezierCurveNode<float>", "BezierCurveNode<double>")> {
public:
    explicit BezierCurveNode(const AutoPtr<BezierCurve<T>>& curve = nullptr)
        : BezierCurveNode::Identified(curve.Get(), curve ? NodeFlags::HasLODs : NodeFlags::None) {}
};

template <class T>
class BSplineCurveNode : public Identified<BSplineCurveNode<T>, SampledCurveNode<T, BSplineCurve<T>>,
                                           ByPrecision<T>("BSplineCurveNode<float>", "BSplineCurveNode<double>")> {
public:
    explicit BSplineCurveNode(const AutoPtr<BSplineCurve<T>>& curve = nullptr)
        : BSplineCurveNode::Identified(curve.Get(), NodeFlags::HasLODs) {}
};

template <class T>
class NurbsCurveNode : public Identified<NurbsCurveNode<T>, SampledCurveNode<T, NurbsCurve<T>>,
                                         ByPrecision<T>("NurbsCurveNode<float>", "NurbsCurveNode<double>")> {
public:
    explicit NurbsCurveNode(const AutoPtr<NurbsCurve<T>>& curve = nullptr)
        : NurbsCurveNode::Identified(curve.Get(), NodeFlags::HasLODs) {}
};

/// Realized once, for all levels of detail.
template <class T>
class PolylineNode
    : public Identified<PolylineNode<T>, ALineNode<T>, ByPrecision<T>("PolylineNode<float>", "PolylineNode<double>")> {
public:
    explicit PolylineNode(const AutoPtr<Polyline<T>>& polyline = nullptr) : PolylineNode::Identified(polyline.Get()) {}

    int VertexCountOfLOD(int lod) const override;
};

/// Draws a list of curves as one item. Keeps levels of detail only when it is made with its list, and always reports
/// 0 vertices.
template <class T>
class CurveNode : public Identified<CurveNode<T>, ALineNode<T>,
                                    ByPrecision<T>("QEL.Graphics.CurveNode<float>", "QEL.Graphics.CurveNode<double>")> {
public:
    explicit CurveNode(const AutoPtr<ListOfCurves<T>>& list = nullptr)
        : CurveNode::Identified(list.Get(), list ? NodeFlags::HasLODs : NodeFlags::None) {}

    /// Appends to the list at once, telling nobody; the next visit samples it anew. Does nothing without a list.
    virtual void AddCurve(Curve<T>* curve);
};

} // namespace QEL::Graphics
