#include <qel/serialization/geometry/CurveSerializers.h>
#include <qel/serialization/geometry/SurfaceSerializers.h>
#include <qel/serialization/scene/PersistentObjectManager.h>
#include <support/Geometry.h>
#include <support/Pictures.h>
#include <support/Realized.h>
#include <support/RoundTrip.h>
#include <support/WorldTest.h>

using namespace QEL;
using namespace QEL::Serialization;
using namespace QEL::Testing;
using testing::HasSubstr;

namespace {

using Nodes = std::vector<AutoPtr<APrimitiveNode>>;

template <class T>
AutoPtr<CircleArc<T>> ArcAt(const vec3<T>& center, T radius, T start, T end) {
    const vec3<T> x = vec3<T>(1, 2, 2) / T(3);
    const auto arc = Make<CircleArc<T>>();
    arc->Set(radius, {}, Cross(x, vec3<T>(2, 1, -2)), start, end, x);
    arc->Center(center);
    return arc;
}

template <class T>
void SampleOddly(APrimitive& model) {
    if (auto* curve = InterfaceCast<Curve<T>>(&model)) {
        curve->SamplingCount(23);
        curve->Interval().Set(T(0.125), T(0.75));
    } else if (auto* surface = InterfaceCast<Surface<T>>(&model)) {
        surface->SamplingCountU(11);
        surface->SamplingCountV(7);
        surface->IntervalU().Set(T(0.25), 1);
        surface->IntervalV().Set(0, T(0.875));
    }
}

/// One node of every class that can be saved, none of them at the origin.
template <class T>
Nodes EveryNode() {
    const vec3<T> p(9, -7, 3), x(0, 1, 0), y(T(0.6), 0, T(0.8));
    const EllipseArcImp<T> conic{p, x, y, 9, 4, T(0.5), 4};
    const auto list = Make<ListOfCurves<T>>();
    list->Add(Make<LineSegment<T>>(p, -p));
    list->Add(Make<Circle<T>>(p, T(5), y));

    const Nodes nodes{Make<LineSegmentNode<T>>(Make<LineSegment<T>>(p, x)),
                      Make<RayNode<T>>(Make<Ray<T>>(p, y)),
                      Make<XLineNode<T>>(Make<XLine<T>>(p, x)),
                      Make<CircleNode<T>>(Make<Circle<T>>(p, T(6), y)),
                      Make<CircleArcNode<T>>(ArcAt<T>(p, 8, 1, 3)),
                      Make<EllipseNode<T>>(Make<Ellipse<T>>(p, x, y, T(7), T(3))),
                      Make<EllipseArcNode<T>>(Make<EllipseArc<T>>(conic)),
                      Make<PolylineNode<T>>(Make<Polyline<T>>(ListOfPoints3D<T>{p, x, -p, y}, true)),
                      Make<CurveNode<T>>(list),
                      Make<CylinderNode<T>>(Make<Cylinder<T>>(T(2), T(5), y, p)),
                      Make<ConeNode<T>>(Make<Cone<T>>(T(3), T(6), x, p)),
                      Make<SphereNode<T>>(Make<Sphere<T>>(p, T(3))),
                      Make<Graphics::BoxNode<T>>(Make<Box<T>>(p, std::array{x, y, Cross(x, y)}, vec3<T>(2, 3, 4))),
                      Make<TorusNode<T>>(Make<Torus<T>>(p, T(4), T(1), y)),
                      Make<PlaneNode<T>>(Make<XPlane<T>>(Plane<T>(0, 0, -1, 40))),
                      Make<BoundedPlaneNode<T>>(Make<BoundedPlane<T>>(p, x * T(5), y * T(7))),
                      Make<DiskNode<T>>(Make<Disk<T>>(p, T(4), y))};

    double angle = 0;
    for (const auto& node : nodes) {
        SampleOddly<T>(*node->Model());
        node->WorldMatrix(mat4d::Rotation(2, angle += sizeof(T) * 0.09), nullptr);
    }
    return nodes;
}

Nodes EveryNodeInBothPrecisions() {
    Nodes nodes = EveryNode<float>();
    std::ranges::copy(EveryNode<double>(), std::back_inserter(nodes));
    return nodes;
}

class Shapes : public WorldTest, public testing::WithParamInterface<Road> {
protected:
    RoundTrip mTrip{GetParam(), &Context()};
};

TEST_P(Shapes, EveryNodeComesBackWithItsPlaceFlagsAndVertices) {
    for (const auto& node : EveryNodeInBothPrecisions()) {
        SCOPED_TRACE(ToUTF8(node->ClassName()));
        const auto loaded = mTrip.Of(*node);
        ASSERT_TRUE(loaded);
        EXPECT_EQ(loaded->ClassName(), node->ClassName());
        EXPECT_TRUE(Near(loaded->WorldBox(), node->WorldBox(), 1e-4));
        for (const NodeFlags flag : {NodeFlags::Unbounded, NodeFlags::NotCulled, NodeFlags::HasLODs})
            EXPECT_EQ(loaded->HasAny(flag), node->HasAny(flag));

        const auto expected = Realized(Context(), *node).WorldPositions();
        const auto actual = Realized(Context(), *loaded).WorldPositions();
        ASSERT_EQ(actual.size(), expected.size());
        for (std::size_t i = 0; i < actual.size(); ++i)
            ASSERT_TRUE(Near(actual[i], expected[i], 1e-4));
    }
}

TEST_P(Shapes, EveryModelComesBackByItself) {
    for (const auto& node : EveryNodeInBothPrecisions()) {
        SCOPED_TRACE(ToUTF8(node->ClassName()));
        const APrimitive& model = *node->Model();
        const auto loaded = mTrip.Of(*node->Model());
        ASSERT_TRUE(loaded);
        EXPECT_EQ(loaded->ClassName(), model.ClassName());
        EXPECT_TRUE(model.BoundingBox().IsEmpty() || Near(loaded->BoundingBox(), model.BoundingBox(), 1e-4));
        EXPECT_TRUE(Near(loaded->GeometryOffset(), model.GeometryOffset()));
        EXPECT_TRUE(Near(loaded->ModelMatrix(), model.ModelMatrix()));
    }

    const auto outline = Make<ClipPolyline<float>>(ListOfPoints3D<float>{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, true);
    outline->Bound({{1, 2, 3}, {4, 5, 6}});
    outline->Invert(true);
    const auto loaded = mTrip.Of(*outline);
    EXPECT_TRUE(loaded->Points() == outline->Points() && loaded->IsClosed());
    EXPECT_TRUE(loaded->Bound() == outline->Bound() && loaded->Invert());
}

TEST_P(Shapes, AWorldOfAllNodesDrawsTheSame) {
    PersistentObjectManager saver(&Device()), loader(&Device());
    float red = 0;
    for (const auto& node : EveryNodeInBothPrecisions()) {
        const auto effect = Solid({red += 0.025f, 0.5f, 1, 1});
        if (const auto surface = InterfaceCast<ASurfaceNode<float>>(node))
            surface->SurfaceStyles(Make<SurfaceStyle>(ESurfaceView::Wire, effect.Get()).Get());
        else if (!InterfaceCast<Box<float>>(node->Model()) && !InterfaceCast<Box<double>>(node->Model()))
            node->EffectInst(effect.Get());
        saver.World()->Add(node.Get());
    }

    const bool archive = GetParam() == Road::Archive;
    ASSERT_TRUE(saver.SaveWorld(mTrip.Path().c_str(), archive, L"All"));
    ASSERT_TRUE(loader.LoadWorld(mTrip.Path().c_str(), archive, L"All"));
    EXPECT_EQ(loader.World()->Count(), 34);

    const auto picture = Draw(*loader.World());
    DumpPicture(picture, "loaded_shapes");
    EXPECT_EQ(CountDifferences(picture, Draw(*saver.World())), 0);
}

TEST_P(Shapes, AListKeepsItsOrderItsRepeatsAndItsSharing) {
    const auto segment = Make<LineSegment<double>>(vec3d(90, 50, 0), vec3d(110, 50, 0));
    const auto list = Make<ListOfCurves<double>>();
    list->Add(segment);
    list->Add(Make<Circle<double>>(vec3d(100, 50, 0), 4.0, vec3d(0, 0, 1)));
    list->Add(segment);

    AutoPtr<CurveNode<double>> nodes[] = {Make<CurveNode<double>>(list), Make<CurveNode<double>>(list)};
    const auto both = [&](Record& record) {
        for (int i : {0, 1})
            if (const auto loaded = record.Link(IndexedName("Node", i), nodes[i].Get())) nodes[i] = loaded;
    };
    ASSERT_TRUE(mTrip.Write(both) && mTrip.Read(both));

    const auto& loaded = *nodes[0]->ModelAs<ListOfCurves<double>>();
    ASSERT_TRUE(&loaded != list.Get() && loaded.Count() == 3);
    EXPECT_EQ(loaded[0], loaded[2]);
    EXPECT_TRUE(InterfaceCast<Circle<double>>(loaded[1]));
    EXPECT_EQ(nodes[1]->Model(), &loaded);
    EXPECT_TRUE(Near(nodes[1]->WorldBox(), {{90, 46, 0}, {110, 54, 0}}));
}

TEST_P(Shapes, ArcsKeepTheirAnglesAndSurviveFarFromTheOrigin) {
    constexpr double kStoredTurn = 6.2831854820251465;
    const auto wrapped = mTrip.Of(*ArcAt<double>({}, 1, 3 * kHalfPi<double>, kHalfPi<double>));
    EXPECT_EQ(wrapped->EndAngle(), kHalfPi<double>);
    EXPECT_EQ(wrapped->Geometry().endAngle, kHalfPi<double> + kStoredTurn);

    const auto conic = Make<EllipseArc<double>>(EllipseArcImp<double>{{}, {1, 0, 0}, {0, 1, 0}, 2, -1, 3, 1});
    const auto node = mTrip.Of(*Make<EllipseArcNode<double>>(conic));
    EXPECT_EQ(node->ModelAs<EllipseArc<double>>()->Geometry().endAngle, 1 + kStoredTurn);
    EXPECT_EQ(node->ModelAs<EllipseArc<double>>()->Geometry().minorRadius, 1);
    EXPECT_EQ(mTrip.Of(*conic)->Geometry().minorRadius, -1);

    const auto distant = mTrip.Of(*ArcAt<float>({1000, 2000, 3000}, 1, 0, 1));
    EXPECT_EQ(distant->Center(), vec3f(1000, 2000, 3000));
    EXPECT_TRUE(Near(distant->Geometry().majorAxis, vec3f(1, 2, 2) / 3.0f));

    conic->Geometry().startAngle = INFINITY;
    ASSERT_TRUE(mTrip.Save(*Make<EllipseArcNode<double>>(conic)));
    EXPECT_FALSE(mTrip.Load<ARenderNode>());
}

TEST_P(Shapes, ValuesAreTidiedOnLoading) {
    EXPECT_EQ(mTrip.Of(*Make<XPlane<float>>(Plane<float>(0, 0, 2, -4)))->Equation(), Plane<float>(0, 0, 1, -2));
    EXPECT_EQ(mTrip.Of(*Make<XPlane<float>>(Plane<float>(0, 0, 0, 1)))->Equation(), Plane<float>());
    EXPECT_EQ(mTrip.Of(*Make<Ray<float>>(vec3f(), vec3f(0, 0, 5)))->Direction(), vec3f(0, 0, 1));
    EXPECT_EQ(mTrip.Of(*Make<Ray<float>>(vec3f(), vec3f()))->Direction(), vec3f(1, 0, 0));
    EXPECT_EQ(mTrip.Of(*Make<Torus<float>>(vec3f(), 2.f, 1.f, vec3f(0, 0, 3)))->AxisOfSymmetry(), vec3f(0, 0, 3));
    EXPECT_EQ(mTrip.Of(*Make<Disk<float>>(vec3f(), 1.f, vec3f(0, 0, 1e-7f)))->Normal(), vec3f(1, 0, 0));
    EXPECT_TRUE(Near(mTrip.Of(*Make<Disk<float>>(vec3f(), 1.f, vec3f(0, 0, 2e-6f)))->Normal(), {0, 0, 1}));

    const auto cone = Make<Cone<double>>(-1.5, -3.0, vec3d(), vec3d());
    cone->IntervalU({-0.5, 2, -1, 3});
    const auto loaded = mTrip.Of(*cone);
    EXPECT_EQ(vec2d(loaded->Radius(), loaded->Height()), vec2d(1.5, 3));
    EXPECT_EQ(loaded->HeightDir(), vec3d(0, 0, 1));
    EXPECT_TRUE(loaded->IntervalU().IsWhole());

    EXPECT_FALSE(mTrip.Save(*Make<SphereNode<float>>())) << "it has no model";
}

INSTANTIATE_TEST_SUITE_P(Roads, Shapes, BothRoads(), testing::PrintToStringParamName());

TEST(StoredShapes, AForgedPointCountFailsTheLoad) {
    RoundTrip trip(Road::Package);
    for (const std::string forged : {"Count\">-1", "Count\">4", "Count\">1073741824", "Other\">3"}) {
        ASSERT_TRUE(trip.Save(*Make<Polyline<float>>(ListOfPoints3D<float>{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}})));
        EXPECT_THAT(trip.Stored("curve"), HasSubstr("\"PointList\">0 0 0 1 0 0 1 1 0<"));
        trip.Tamper("curve", "Count\">3", forged);
        EXPECT_FALSE(trip.Load<APrimitive>()) << forged;
    }
}

TEST(StoredShapes, ACircleIsTheFirstSevenOfItsDoubles) {
    RoundTrip trip(Road::Package);
    ASSERT_TRUE(trip.Save(*Make<Circle<float>>(vec3f(1, 2, 3), 4.f, vec3f(0, 0, 1))));
    trip.Tamper("curve", "<Double name=\"value\">4 1 2 3 0 0 1<", "<Double name=\"value\">-5 1 2 3 0 0 2 9 9<");
    EXPECT_EQ(trip.Load<Circle<float>>()->Radius(), 5);

    trip.Tamper("curve", " 0 2 9 9<", "<");
    EXPECT_EQ(trip.Load<Circle<float>>()->Radius(), Circle<float>().Radius());
}

} // namespace
