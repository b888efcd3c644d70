/*
 * Declares how curves, and the nodes that draw them, are written to and read from a Record.
 * CurveSerializer and ALineNodeSerializer hold what curves have in common. The aliases join them
 * to one shape, through ShapeSerializer for a curve that is an object of its own, or through
 * ShapeNodeSerializer for one that lies within its node. Both frames call the shape's
 * TransferShape overload and then TransferFill, so the values of a shape are described once.
 * CurveNodeSerializer stands apart, since it links a list of curves instead of storing a shape in
 * place.
 */
#pragma once

// Curves and their nodes. The limits of intervals are not stored, and splines cannot be.

#include <qel/nodes/curves/CircleNodes.h>
#include <qel/nodes/curves/CurveNodes.h>
#include <qel/nodes/curves/LinearNodes.h>
#include <qel/serialization/geometry/ShapeSerializers.h>

namespace QEL::Serialization {

/// The sampling count and the interval. By itself it saves, but cannot load.
template <class T>
class CurveSerializer : public SerializerOf<CurveSerializer<T>, Curve<T>> {
public:
    // ShapeSerializer gives no ID of its own, so the curves built on this class share this one.
    std::string_view GetDataStoreID() const override { return "curve"; }
    void Fields(Curve<T>& curve, Record& record);
};

/// The same of a node's curve, and the node's effect. By itself it saves, but cannot load.
template <class T>
class ALineNodeSerializer : public SerializerOf<ALineNodeSerializer<T>, ALineNode<T>, RenderNodeSerializer> {
public:
    // The effect has to be stored here: ShapeNodeSerializer does so only when its base is
    // RenderNodeSerializer, and for line nodes the base is this class.
    void Fields(ALineNode<T>& node, Record& record);

protected:
    // There is no concrete curve to build a node around. ShapeNodeSerializer and
    // CurveNodeSerializer override this with a node that is made with its model.
    AutoPtr<ARefCounted> NewResourceInstance(Record&) override { return nullptr; }
};

/// Links its list, so that nodes which share one do so again after loading.
template <class T>
class CurveNodeSerializer : public SerializerOf<CurveNodeSerializer<T>, CurveNode<T>, ALineNodeSerializer<T>> {
public:
    void Fields(CurveNode<T>& node, Record& record);

protected:
    // Made around an empty list, so that the node has a model before its fields are read.
    AutoPtr<ARefCounted> NewResourceInstance(Record&) override { return Make<CurveNode<T>>(Make<ListOfCurves<T>>()); }
};

// ShapeSerializers.h calls TransferShape without declaring it. The overloads are found through
// their arguments when a serializer is instantiated, because EShapeHome belongs to this namespace.
// A new overload must therefore be in this namespace and be declared before that point.
template <class T>
void TransferShape(Circle<T>& shape, Record& record, EShapeHome home);
template <class T>
void TransferShape(CircleArc<T>& shape, Record& record, EShapeHome home);
template <class T>
void TransferShape(Ellipse<T>& shape, Record& record, EShapeHome home);
template <class T>
void TransferShape(EllipseArc<T>& shape, Record& record, EShapeHome home);
template <class T>
void TransferShape(LineSegment<T>& shape, Record& record, EShapeHome home);
template <class T>
void TransferShape(Polyline<T>& shape, Record& record, EShapeHome home);
template <class T>
void TransferShape(ClipPolyline<T>& shape, Record& record, EShapeHome home);
template <class T>
void TransferShape(ListOfCurves<T>& shape, Record& record, EShapeHome home);
template <class T>
void TransferShape(Ray<T>& shape, Record& record, EShapeHome home);
template <class T>
void TransferShape(XLine<T>& shape, Record& record, EShapeHome home);

// Curves as objects of their own: TransferShape is told EShapeHome::OwnContainer.
template <class T>
using CircleSerializer = ShapeSerializer<Circle<T>, CurveSerializer<T>>;
template <class T>
using CircleArcSerializer = ShapeSerializer<CircleArc<T>, CurveSerializer<T>>;
template <class T>
using EllipseSerializer = ShapeSerializer<Ellipse<T>, CurveSerializer<T>>;
template <class T>
using EllipseArcSerializer = ShapeSerializer<EllipseArc<T>, CurveSerializer<T>>;
template <class T>
using LineSegmentSerializer = ShapeSerializer<LineSegment<T>, CurveSerializer<T>>;
template <class T>
using PolylineSerializer = ShapeSerializer<Polyline<T>, CurveSerializer<T>>;
template <class T>
using ClipPolylineSerializer = ShapeSerializer<ClipPolyline<T>, CurveSerializer<T>>;
// A list has no alias among the nodes below, since CurveNodeSerializer links it.
template <class T>
using ListOfCurvesSerializer = ShapeSerializer<ListOfCurves<T>, CurveSerializer<T>>;
template <class T>
using RaySerializer = ShapeSerializer<Ray<T>, CurveSerializer<T>>;
template <class T>
using XLineSerializer = ShapeSerializer<XLine<T>, CurveSerializer<T>>;

// Curves within their nodes: TransferShape is told EShapeHome::Node and fills the model that the
// node already has.
template <class T>
using CircleNodeSerializer = ShapeNodeSerializer<CircleNode<T>, Circle<T>, ALineNodeSerializer<T>>;
template <class T>
using CircularArcNodeSerializer = ShapeNodeSerializer<CircleArcNode<T>, CircleArc<T>, ALineNodeSerializer<T>>;
template <class T>
using EllipseNodeSerializer = ShapeNodeSerializer<EllipseNode<T>, Ellipse<T>, ALineNodeSerializer<T>>;
template <class T>
using EllipseArcNodeSerializer = ShapeNodeSerializer<EllipseArcNode<T>, EllipseArc<T>, ALineNodeSerializer<T>>;
template <class T>
using LineSegmentNodeSerializer = ShapeNodeSerializer<LineSegmentNode<T>, LineSegment<T>, ALineNodeSerializer<T>>;
template <class T>
using PolylineNodeSerializer = ShapeNodeSerializer<PolylineNode<T>, Polyline<T>, ALineNodeSerializer<T>>;
template <class T>
using RayNodeSerializer = ShapeNodeSerializer<RayNode<T>, Ray<T>, ALineNodeSerializer<T>>;
template <class T>
using XLineNodeSerializer = ShapeNodeSerializer<XLineNode<T>, XLine<T>, ALineNodeSerializer<T>>;

/// In both precisions.
void AddCurveSerializers(SerializerFactory& factory);

} // namespace QEL::Serialization
