#include <qel/serialization/geometry/CurveSerializers.h>

#include <qel/platform/devices/effects/EffectInstance.h>
#include <qel/platform/objects/math/SharedMatrix.h>
#include <qel/serialization/SerializerFactory.h>

#include <cstring>

namespace QEL::Serialization {

namespace {

/// Circles and arcs are stored as one run of doubles, whatever their precision.
struct StoredCircle {
    double radius;
    vec3d center;
    vec3d normal;
};

struct StoredArc {
    StoredCircle circle;
    double startAngle;
    double endAngle;
    vec3d pointAtZero;
};

/// `Record::Field` for such a run. One that is too short counts as absent; of a longer one the start is taken.
template <class Stored>
std::optional<Stored> PackedField(std::string_view name, Stored current, Record& record) {
    constexpr std::size_t kCount = sizeof(Stored) / sizeof(double);
    std::vector<double> values(kCount);
    std::memcpy(values.data(), &current, sizeof current);
    if (!record.List(name, values, kCount) || record.IsWriting() || values.size() < kCount) return std::nullopt;

    std::memcpy(static_cast<void*>(&current), values.data(), sizeof current);
    return current;
}

template <class T>
void TransferSampling(Curve<T>& curve, Record& record) {
    const int count = record.Exchange("Sampling", curve.SamplingCount());
    if (record.IsReading()) curve.SamplingCount(count);
    TransferInterval("Interval", curve.Interval(), record);
}

/// How the ends of an arc are joined. Files of earlier forms lack it, and their arcs are open.
std::optional<EArcType> ArcTypeField(EArcType current, Record& record) {
    if (!record.Since(3)) return std::nullopt;
    const auto type = record.Field("ArcType", current);
    if (type && (*type < EArcType::Open || *type > EArcType::Pie)) {
        record.Refuse("ArcType", "is " + std::to_string(int(*type)) + ", which is no kind of arc");
        return std::nullopt;
    }
    return type;
}

template <class T>
void TurnNegativeRadius(T& radius, vec3<T>& axis) {
    if (!(radius < 0)) return;
    radius = -radius;
    axis = -axis;
}

template <class T>
void TransferConic(EllipseArcImp<T>& conic, Record& record, EShapeHome home, bool majorFirst) {
    const auto radius = [&](bool major) {
        T& value = major ? conic.majorRadius : conic.minorRadius;
        if (const auto size = SizeField(major ? "MajorRadius" : "MinorRadius", value, record, /*absolute=*/false))
            value = *size;
    };
    const auto axis = [&](bool major) {
        record.Value(major ? "MajorAxis" : "MinorAxis", major ? conic.majorAxis : conic.minorAxis);
    };

    if (record.IsReading()) conic.majorAxis = {1, 1, 1};
    record.Value("Center", conic.center);
    radius(majorFirst);
    radius(!majorFirst);
    axis(majorFirst);
    axis(!majorFirst);

    // A node takes the size of a negative radius, as it always has, and turns the axis about instead, so that every
    // angle keeps its point.
    if (record.IsReading() && home == EShapeHome::Node) {
        TurnNegativeRadius(conic.majorRadius, conic.majorAxis);
        TurnNegativeRadius(conic.minorRadius, conic.minorAxis);
    }
}

template <class T>
void TransferLine(std::string_view pointName, UnboundedLine<T>& line, Record& record) {
    if (const auto point = record.Field(pointName, line.Origin())) line.Origin(*point);
    if (const auto direction = DirectionField("Direction", line.Direction(), record)) line.Direction(*direction);
}

template <class T>
void AddInPrecision(SerializerFactory& factory) {
    factory.Add<ALineNodeSerializer<T>, LineSegmentNodeSerializer<T>, RayNodeSerializer<T>, XLineNodeSerializer<T>,
                CircleNodeSerializer<T>, CircularArcNodeSerializer<T>, EllipseNodeSerializer<T>,
                EllipseArcNodeSerializer<T>, PolylineNodeSerializer<T>, CurveNodeSerializer<T>>();
    factory.Add<CurveSerializer<T>, LineSegmentSerializer<T>, RaySerializer<T>, XLineSerializer<T>, CircleSerializer<T>,
                CircleArcSerializer<T>, EllipseSerializer<T>, EllipseArcSerializer<T>, PolylineSerializer<T>,
                ClipPolylineSerializer<T>, ListOfCurvesSerializer<T>>();
}

} // namespace

template <class T>
void CurveSerializer<T>::Fields(Curve<T>& curve, Record& record) {
    TransferSampling(curve, record);
}

template <class T>
void ALineNodeSerializer<T>::Fields(ALineNode<T>& node, Record& record) {
    if (auto* curve = RequireModel<Curve<T>>(node, record)) TransferSampling(*curve, record);
    if (const auto effect = record.Link("EffectInstance", node.EffectInst())) node.EffectInst(effect.Get());
}

template <class T>
void CurveNodeSerializer<T>::Fields(CurveNode<T>& node, Record& record) {
    auto* current = node.template ModelAs<ListOfCurves<T>>();
    const auto list = record.Link("CurveList", current);
    if (record.IsWriting()) return;
    if (!list) return void(record.Fail("a curve node lacks its list"));

    // The list keeps its own fill flag.
    list->SamplingCount(current->SamplingCount());
    list->Interval(current->Interval());

    // A new model moves the matrix to its origin, which the stored one holds already.
    const AutoPtr<SharedMatrix> stored = node.WorldMatrix();
    node.Model(list.Get());
    node.WorldMatrix(stored.Get(), false);
}

template <class T>
void TransferShape(Circle<T>& circle, Record& record, EShapeHome home) {
    const StoredCircle current{circle.Radius(), vec3d(circle.Center()), vec3d(circle.Normal())};
    const auto stored = PackedField(home == EShapeHome::Node ? "circle" : "value", current, record);
    if (!stored) return;

    circle.Radius(T(stored->radius));
    circle.Center(vec3<T>(stored->center));
    // A circle without a normal is saved with a zero one, and stays without. Another normal too short to count leaves
    // the new circle's.
    if (const vec3<T> normal(stored->normal); normal == vec3<T>() || !IsNear(normal, {}, kNegligibleNormal))
        circle.Normal(normal);
}

template <class T>
void TransferShape(CircleArc<T>& arc, Record& record, EShapeHome home) {
    // Far from the origin a float would round the point at angle 0 out of the arc's plane. So it is formed in double,
    // and narrowed only as an offset from the centre.
    const vec3d center(arc.Center());
    const EllipseArcImp<T>& geometry = arc.Geometry();
    const StoredArc current{{arc.Radius(), center, vec3d(Cross(geometry.majorAxis, geometry.minorAxis))},
                            arc.StartAngle(),
                            arc.EndAngle(),
                            center + vec3d(geometry.majorAxis) * double(arc.Radius())};
    const auto stored = PackedField(home == EShapeHome::Node ? "arc" : "value", current, record);
    const auto type = ArcTypeField(arc.ArcType(), record);
    if (!stored) return;

    // Only the direction to the point at angle 0 counts, so that a small arc is not taken for one whose point lies on
    // its centre. An arc that Set refuses, as one that was saved without a radius or a normal, loads without a radius
    // too. Angles that are not finite are taken as they were saved: the arc draws and picks nothing, as it did.
    const StoredCircle& circle = stored->circle;
    const vec3d toZero = stored->pointAtZero - circle.center;
    const double distance = Length(toZero);
    const vec3<T> towardsZero(distance > 0 ? toZero / distance : toZero);
    if (!arc.Set(T(circle.radius), {}, vec3<T>(circle.normal), T(stored->startAngle), T(stored->endAngle), towardsZero))
        arc.Set(0, {}, {0, 0, 1}, T(stored->startAngle), T(stored->endAngle), {1, 0, 0});
    arc.Center(vec3<T>(circle.center));
    if (type) arc.ArcType(*type);
}

template <class T>
void TransferShape(Ellipse<T>& ellipse, Record& record, EShapeHome home) {
    TransferConic(ellipse.Geometry(), record, home, /*majorFirst=*/home == EShapeHome::Node);
}

template <class T>
void TransferShape(EllipseArc<T>& ellipseArc, Record& record, EShapeHome home) {
    EllipseArcImp<T>& arc = ellipseArc.Geometry();
    TransferConic(arc, record, home, /*majorFirst=*/false);
    record.Value("StartAngle", arc.startAngle);
    record.Value("EndAngle", arc.endAngle);
    if (const auto type = ArcTypeField(arc.arcType, record)) arc.arcType = *type;

    // Only a node raises the end to the start. Angles that are not finite stay as they were saved, and the arc draws
    // and picks nothing, as it did.
    if (record.IsReading() && home == EShapeHome::Node) arc.endAngle = arc.RaisedEndAngle(arc.startAngle, arc.endAngle);
}

template <class T>
void TransferShape(LineSegment<T>& segment, Record& record, EShapeHome) {
    if (const auto start = record.Field("Start", segment.Start())) segment.Start(*start);
    if (const auto end = record.Field("End", segment.End())) segment.End(*end);
}

template <class T>
void TransferShape(Polyline<T>& polyline, Record& record, EShapeHome) {
    constexpr int kAbsent = -1;
    if (const auto closed = record.Field("IsClosed", polyline.IsClosed())) polyline.IsClosed(*closed);
    const int count = record.Exchange("Count", polyline.PointCount(), kAbsent);
    if (count < 0) return void(record.Fail("a polyline has no number of points"));

    std::vector<T> coordinates;
    for (const vec3<T>& point : polyline.Points())
        coordinates.insert(coordinates.end(), {point.x, point.y, point.z});

    const std::size_t coordinateCount = 3 * std::size_t(count);
    record.List("PointList", coordinates, coordinateCount);
    if (coordinates.size() < coordinateCount) return void(record.Fail("a polyline lacks some of its points"));
    if (record.IsWriting()) return;

    ListOfPoints3D<T> points;
    for (std::size_t i = 0; i < coordinateCount; i += 3)
        points.emplace_back(coordinates[i], coordinates[i + 1], coordinates[i + 2]);
    polyline.Points(std::move(points));
}

template <class T>
void TransferShape(ClipPolyline<T>& outline, Record& record, EShapeHome home) {
    TransferShape(static_cast<Polyline<T>&>(outline), record, home);
    if (const auto bound = record.Field("Bound", outline.Bound())) outline.Bound(*bound);
    if (const auto invert = record.Field("Invert", outline.Invert())) outline.Invert(*invert);
}

template <class T>
void TransferShape(ListOfCurves<T>& list, Record& record, EShapeHome) {
    const int count = record.Exchange("CurveCount", list.Count());
    for (int i = 0; i < count && record.IsOk(); ++i) {
        IBaseInterface* member = record.LinkObject(std::to_string(i), record.IsWriting() ? list[i] : nullptr);
        if (record.IsWriting()) continue;
        if (!member) break;

        // The list refuses what is no curve, and itself.
        list.Add(InterfaceCast<Curve<T>>(member));
    }
}

template <class T>
void TransferShape(Ray<T>& ray, Record& record, EShapeHome) {
    TransferLine("Origin", ray, record);
}

template <class T>
void TransferShape(XLine<T>& line, Record& record, EShapeHome) {
    TransferLine("Point", line, record);
}

void AddCurveSerializers(SerializerFactory& factory) {
    AddInPrecision<float>(factory);
    AddInPrecision<double>(factory);
}

template class CurveSerializer<float>;
template class CurveSerializer<double>;
template class ALineNodeSerializer<float>;
template class ALineNodeSerializer<double>;

} // namespace QEL::Serialization
