/*
 * Declares how surfaces, solids and their nodes are stored. SurfaceSerializer and
 * SurfaceNodeSerializer hold the common part, and the aliases join them to a shape through the
 * frames of ShapeSerializers.h, which call the shape's TransferShape overload. One overload thus
 * serves both the shape as an object of its own and the shape within its node. The box goes
 * another way: its serializers do without the surface bases, and its node serializer builds on
 * RenderNodeSerializer directly.
 */
#pragma once

// Surfaces, solids and their nodes. The limits of intervals are not stored, and spline surfaces cannot be.

#include <qel/nodes/solids/BoxNode.h>
#include <qel/nodes/solids/RoundNodes.h>
#include <qel/nodes/surfaces/PlaneNodes.h>
#include <qel/nodes/surfaces/SurfaceNodes.h>
#include <qel/serialization/geometry/ShapeSerializers.h>

namespace QEL::Serialization {

/// The sampling counts and the intervals.
template <class T>
class SurfaceSerializer : public SerializerOf<SurfaceSerializer<T>, Surface<T>> {
public:
    // Shared by the shapes built on this class, since ShapeSerializer gives no ID of its own.
    std::string_view GetDataStoreID() const override { return "surface"; }
    void Fields(Surface<T>& surface, Record& record);
};

/// The same of a node's surface, and the node's effect and style. By itself it saves, but cannot load.
template <class T>
class SurfaceNodeSerializer : public SerializerOf<SurfaceNodeSerializer<T>, ASurfaceNode<T>, RenderNodeSerializer> {
public:
    void Fields(ASurfaceNode<T>& node, Record& record);

protected:
    // No concrete surface is known here to make a node with. ShapeNodeSerializer overrides this
    // and makes the node together with its model.
    AutoPtr<ARefCounted> NewResourceInstance(Record&) override { return nullptr; }
};

// These must be visible where a shape serializer is instantiated: the frame's call finds them
// through its arguments, as EShapeHome is of this namespace.
template <class T>
void TransferShape(BoundedPlane<T>& shape, Record& record, EShapeHome home);
template <class T>
void TransferShape(XPlane<T>& shape, Record& record, EShapeHome home);
template <class T>
void TransferShape(Box<T>& shape, Record& record, EShapeHome home);
template <class T>
void TransferShape(Sphere<T>& shape, Record& record, EShapeHome home);
// Also taken for Cone<T> and Cylinder<T>, so a change here alters the stored form of both.
template <class T>
void TransferShape(TruncatedCone<T>& shape, Record& record, EShapeHome home);
template <class T>
void TransferShape(Disk<T>& shape, Record& record, EShapeHome home);
template <class T>
void TransferShape(Torus<T>& shape, Record& record, EShapeHome home);

template <class T>
using BoundedPlaneSerializer = ShapeSerializer<BoundedPlane<T>, SurfaceSerializer<T>>;
template <class T>
using XPlaneSerializer = ShapeSerializer<XPlane<T>, SurfaceSerializer<T>>;
template <class T>
using SphereSerializer = ShapeSerializer<Sphere<T>, SurfaceSerializer<T>>;
template <class T>
using ConeSerializer = ShapeSerializer<Cone<T>, SurfaceSerializer<T>>;
template <class T>
using CylinderSerializer = ShapeSerializer<Cylinder<T>, SurfaceSerializer<T>>;
template <class T>
using DiskSerializer = ShapeSerializer<Disk<T>, SurfaceSerializer<T>>;
template <class T>
using TorusSerializer = ShapeSerializer<Torus<T>, SurfaceSerializer<T>>;

template <class T>
using BoundedPlaneNodeSerializer = ShapeNodeSerializer<BoundedPlaneNode<T>, BoundedPlane<T>, SurfaceNodeSerializer<T>>;
// The node is called PlaneNode, but its model is an XPlane.
template <class T>
using PlaneNodeSerializer = ShapeNodeSerializer<PlaneNode<T>, XPlane<T>, SurfaceNodeSerializer<T>>;
template <class T>
using SphereNodeSerializer = ShapeNodeSerializer<SphereNode<T>, Sphere<T>, SurfaceNodeSerializer<T>>;
template <class T>
using ConeNodeSerializer = ShapeNodeSerializer<ConeNode<T>, Cone<T>, SurfaceNodeSerializer<T>>;
template <class T>
using CylinderNodeSerializer = ShapeNodeSerializer<CylinderNode<T>, Cylinder<T>, SurfaceNodeSerializer<T>>;
template <class T>
using DiskNodeSerializer = ShapeNodeSerializer<DiskNode<T>, Disk<T>, SurfaceNodeSerializer<T>>;
template <class T>
using TorusNodeSerializer = ShapeNodeSerializer<TorusNode<T>, Torus<T>, SurfaceNodeSerializer<T>>;

// Built without ShapeSerializer, whose base would bring in the sampling and intervals of a
// surface. What is stored is what TransferShape gives for a box, which from form 3 on includes the
// box's own SamplingCounts.
template <class T>
class BoxSerializer : public SerializerOf<BoxSerializer<T>, Box<T>> {
public:
    // Boxes do not share the ID of the surfaces.
    std::string_view GetDataStoreID() const override { return "misc"; }
    void Fields(Box<T>& box, Record& record) { TransferShape(box, record, EShapeHome::OwnContainer); }
};

/// A box is no surface: its sampling counts are not stored. Its node's effect follows the box.
template <class T>
using BoxNodeSerializer = ShapeNodeSerializer<BoxNode<T>, Box<T>, RenderNodeSerializer>;

/// In both precisions.
void AddSurfaceSerializers(SerializerFactory& factory);

} // namespace QEL::Serialization
