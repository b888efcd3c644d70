/*
 * Moves the values of surfaces, solids and their nodes between the objects and a Record. The same
 * code saves and loads: a field is handed the current value, and the setter runs when a value was
 * read. Sampling and intervals go through TransferSampling for a surface and for a node's surface
 * alike, while the TransferShape overloads add what is particular to a shape. Where a record is
 * positional, the order of the calls is the format, so reordering them would make stored values
 * land in the wrong fields.
 */
#include <qel/serialization/geometry/SurfaceSerializers.h>

#include <qel/platform/devices/effects/EffectInstance.h>
#include <qel/serialization/SerializerFactory.h>

namespace QEL::Serialization {

namespace {

template <class T>
void TransferSampling(Surface<T>& surface, Record& record) {
    // A count that is absent leaves the surface with the one it has.
    if (const auto count = record.Field("SamplingU", surface.SamplingCountU())) surface.SamplingCountU(*count);
    if (const auto count = record.Field("SamplingV", surface.SamplingCountV())) surface.SamplingCountV(*count);
    TransferInterval("IntervalU", surface.IntervalU(), record);
    TransferInterval("IntervalV", surface.IntervalV(), record);
}

// A new shape needs its node serializer and its model serializer in these lists.
// SurfaceSerializer<T> is not added, as it serves as a base.
template <class T>
void AddInPrecision(SerializerFactory& factory) {
    factory.Add<SurfaceNodeSerializer<T>, CylinderNodeSerializer<T>, ConeNodeSerializer<T>, SphereNodeSerializer<T>,
                BoxNodeSerializer<T>, TorusNodeSerializer<T>, PlaneNodeSerializer<T>, BoundedPlaneNodeSerializer<T>,
                DiskNodeSerializer<T>>();
    factory.Add<CylinderSerializer<T>, ConeSerializer<T>, SphereSerializer<T>, BoxSerializer<T>, TorusSerializer<T>,
                XPlaneSerializer<T>, BoundedPlaneSerializer<T>, DiskSerializer<T>>();
}

} // namespace

template <class T>
void SurfaceSerializer<T>::Fields(Surface<T>& surface, Record& record) {
    TransferSampling(surface, record);
}

template <class T>
void SurfaceNodeSerializer<T>::Fields(ASurfaceNode<T>& node, Record& record) {
    // The record fails when the node's model is no Surface<T>, but the two links below are still
    // gone through, as nothing returns early.
    if (auto* surface = RequireModel<Surface<T>>(node, record)) TransferSampling(*surface, record);
    if (const auto effect = record.Link("EffectInstance", node.EffectInst())) node.EffectInst(effect.Get());
    if (const auto style = record.Link("SurfaceStyle", node.SurfaceStyles())) node.SurfaceStyles(style.Get());
}

template <class T>
void TransferShape(BoundedPlane<T>& patch, Record& record, EShapeHome) {
    // V comes before U, and both before the origin; positional records depend on it.
    if (const auto axis = record.Field("VAxis", patch.VAxis())) patch.VAxis(*axis);
    if (const auto axis = record.Field("UAxis", patch.UAxis())) patch.UAxis(*axis);
    if (const auto origin = record.Field("Origin", patch.Origin())) patch.Origin(*origin);
}

template <class T>
void TransferShape(XPlane<T>& plane, Record& record, EShapeHome) {
    // When UnitPlane gives no result for the stored coefficients, the plane keeps the equation it
    // has.
    if (const auto equation = record.Field("Plane", plane.Equation().Coefficients()))
        if (const auto unit = UnitPlane(*equation)) plane.Equation(*unit);
}

template <class T>
void TransferShape(Box<T>& box, Record& record, EShapeHome home) {
    if (const auto center = record.Field("Center", box.Center())) box.Center(*center);

    auto axes = box.Axes();
    // The count is in scalars, not axes: three axes of three floats take 36 bytes, and 36 / 4
    // gives 9. Writing uses the local copy too, so the box is changed only on reading.
    if (record.Values("Axes", axes.data(), ValueTypeOf<T>(), sizeof axes / sizeof(T)) && record.IsReading()) {
        box.Axes(axes);
        // Only the form within a node is normalized; a box of its own gets the axes as they were
        // read.
        if (home == EShapeHome::Node) box.NormalizeAxes();
    }

    if (const auto lengths = record.Field("Length", box.Lengths())) box.Lengths(*lengths);
    // Files of earlier forms lack them, and a box from one keeps its default. Drawing clamps each count.
    if (record.Since(3))
        if (const auto counts = record.Field("SamplingCounts", box.SamplingCounts())) box.SamplingCounts(*counts);
}

template <class T>
void TransferShape(Sphere<T>& sphere, Record& record, EShapeHome home) {
    // A stored radius of -2 becomes 2 within a node, but is passed on as -2 for a sphere of its
    // own.
    if (const auto size = SizeField("Radius", sphere.Radius(), record, home == EShapeHome::Node)) sphere.Radius(*size);
    if (const auto center = record.Field("Center", sphere.Center())) sphere.Center(*center);
}

// Serves cones and cylinders alike, which have no overloads of their own. Both homes take sizes
// without their sign.
template <class T>
void TransferShape(TruncatedCone<T>& cone, Record& record, EShapeHome) {
    if (const auto size = SizeField("Radius", cone.Radius(), record)) cone.Radius(*size);
    if (const auto center = record.Field("BottomCenter", cone.BottomCenter())) cone.BottomCenter(*center);
    // A stored (0, 0, 2) is scaled by 0.5 to (0, 0, 1). For (0, 0, 0) the scale is infinite and
    // the products are not finite, so the cone keeps its direction.
    if (const auto direction = DirectionField("HeightDir", cone.HeightDir(), record)) cone.HeightDir(*direction);
    // The sign is dropped without turning the direction: -3 along (0, 0, 1) is read as 3 along (0,
    // 0, 1).
    if (const auto size = SizeField("Height", cone.Height(), record)) cone.Height(*size);
}

template <class T>
void TransferShape(Disk<T>& disk, Record& record, EShapeHome) {
    if (const auto size = SizeField("Radius", disk.Radius(), record)) disk.Radius(*size);
    if (const auto center = record.Field("Center", disk.Center())) disk.Center(*center);

    const auto normal = record.Field("Normal", disk.Normal());
    // A normal of (0, 0, 1e-7) is ignored and the disk keeps its own, whereas DirectionField would
    // have scaled it up to unit length.
    if (normal && !IsNear(*normal, {}, kNegligibleNormal)) disk.Normal(Normalized(*normal));
}

template <class T>
void TransferShape(Torus<T>& torus, Record& record, EShapeHome home) {
    // As with the sphere, negative radii keep their sign only in a torus of its own.
    const bool absolute = home == EShapeHome::Node;
    if (const auto size = SizeField("MajorRadius", torus.MajorRadius(), record, absolute)) torus.MajorRadius(*size);
    if (const auto size = SizeField("MinorRadius", torus.MinorRadius(), record, absolute)) torus.MinorRadius(*size);
    if (const auto center = record.Field("Center", torus.Center())) torus.Center(*center);
    if (const auto axis = record.Field("AxisOfSymmetry", torus.AxisOfSymmetry())) torus.AxisOfSymmetry(*axis);
}

void AddSurfaceSerializers(SerializerFactory& factory) {
    AddInPrecision<float>(factory);
    AddInPrecision<double>(factory);
}

// The header only declares Fields, so other source files that use these classes rely on the
// instantiations made here.
template class SurfaceSerializer<float>;
template class SurfaceSerializer<double>;
template class SurfaceNodeSerializer<float>;
template class SurfaceNodeSerializer<double>;

} // namespace QEL::Serialization
