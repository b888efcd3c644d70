#pragma once

#include <qel/nodes/curves/CircleNodes.h>
#include <qel/nodes/curves/CurveNodes.h>
#include <qel/nodes/curves/LinearNodes.h>
#include <qel/nodes/solids/BoxNode.h>
#include <qel/nodes/solids/RoundNodes.h>
#include <qel/nodes/surfaces/PlaneNodes.h>
#include <qel/nodes/surfaces/SurfaceNodes.h>

#include <vector>

namespace QEL::Testing {

/// Where `EveryPrimitiveNode` puts its nodes, none of them at the origin, and the two directions it builds them on.
template <class T>
struct PrimitivePlace {
    const vec3<T> p{9, -7, 3};
    const vec3<T> x{0, 1, 0};
    const vec3<T> y{T(0.6), 0, T(0.8)};
};

/// One node of every primitive class that a serializer writes, the arc and the curve list given by the caller.
template <class T>
std::vector<AutoPtr<Graphics::APrimitiveNode>> EveryPrimitiveNode(const AutoPtr<CircleArc<T>>& arc,
                                                                  const AutoPtr<ListOfCurves<T>>& curves) {
    using namespace Graphics;
    const auto [p, x, y] = PrimitivePlace<T>();
    return {Make<LineSegmentNode<T>>(Make<LineSegment<T>>(p, x)),
            Make<RayNode<T>>(Make<Ray<T>>(p, y)),
            Make<XLineNode<T>>(Make<XLine<T>>(p, x)),
            Make<CircleNode<T>>(Make<Circle<T>>(p, T(6), y)),
            Make<CircleArcNode<T>>(arc),
            Make<EllipseNode<T>>(Make<Ellipse<T>>(p, x, y, T(7), T(3))),
            Make<EllipseArcNode<T>>(Make<EllipseArc<T>>(EllipseArcImp<T>{p, x, y, 9, 4, T(0.5), 4})),
            Make<PolylineNode<T>>(Make<Polyline<T>>(ListOfPoints3D<T>{p, x, -p, y}, true)),
            Make<CurveNode<T>>(curves),
            Make<CylinderNode<T>>(Make<Cylinder<T>>(T(2), T(5), y, p)),
            Make<ConeNode<T>>(Make<Cone<T>>(T(3), T(6), x, p)),
            Make<SphereNode<T>>(Make<Sphere<T>>(p, T(3))),
            Make<Graphics::BoxNode<T>>(Make<Box<T>>(p, std::array{x, y, Cross(x, y)}, vec3<T>(2, 3, 4))),
            Make<TorusNode<T>>(Make<Torus<T>>(p, T(4), T(1), y)),
            Make<PlaneNode<T>>(Make<XPlane<T>>(Plane<T>(0, 0, -1, 40))),
            Make<BoundedPlaneNode<T>>(Make<BoundedPlane<T>>(p, x * T(5), y * T(7))),
            Make<DiskNode<T>>(Make<Disk<T>>(p, T(4), y))};
}

/// The same, with the arc and the list that the round-trip tables store: an arc of radius 8 about the origin from 1 to
/// 3 radians, and a list of one line segment through the place.
template <class T>
std::vector<AutoPtr<Graphics::APrimitiveNode>> EveryPrimitiveNode() {
    const auto [p, x, y] = PrimitivePlace<T>();
    const auto list = Make<ListOfCurves<T>>();
    list->Add(Make<LineSegment<T>>(p, -p));
    const auto arc = Make<CircleArc<T>>();
    arc->Set(T(8), {}, y, 1, 3, x);
    return EveryPrimitiveNode<T>(arc, list);
}

/// Sets a model's sampling otherwise than a new model has it: counts and intervals, and arcs closed (a pie, a chord).
template <class T>
void SampleOtherwise(APrimitive& model) {
    if (auto* curve = InterfaceCast<Curve<T>>(&model)) {
        curve->SamplingCount(23);
        curve->Interval().Set(T(0.125), T(0.75));
        if (auto* arc = InterfaceCast<CircleArc<T>>(&model)) arc->ArcType(EArcType::Pie);
        if (auto* arc = InterfaceCast<EllipseArc<T>>(&model)) arc->Geometry().arcType = EArcType::Chord;
    } else if (auto* surface = InterfaceCast<Surface<T>>(&model)) {
        surface->SamplingCountU(11);
        surface->SamplingCountV(7);
        surface->IntervalU().Set(T(0.25), 1);
        surface->IntervalV().Set(0, T(0.875));
    } else if (auto* box = InterfaceCast<Box<T>>(&model)) {
        box->SamplingCounts({3, 5, 7});
    }
}

} // namespace QEL::Testing
