/*
 * Takes curves, surfaces, boxes, planes and their nodes in float and double through packages and
 * archives, and compares values, flags, boxes, vertices and pictures. The helpers above the
 * fixture build one node of each class and reduce a model to plain lists of numbers, so one check
 * serves all classes. A model saved by itself mostly keeps its values as given, while one saved
 * within a node is stored in the node and tidied more on loading. The last tests edit the stored
 * text of a package, or write an archive by hand, to see how a load treats values that no save
 * would produce.
 */
#include <qel/serialization/GeneralSerializer.h>
#include <qel/serialization/geometry/CurveSerializers.h>
#include <qel/serialization/geometry/SurfaceSerializers.h>
#include <qel/serialization/scene/PersistentObjectManager.h>
#include <support/CapturedReports.h>
#include <support/EveryPrimitive.h>
#include <support/Geometry.h>
#include <support/Pictures.h>
#include <support/Realized.h>
#include <support/RoundTrip.h>
#include <support/WorldTest.h>

#include <locale>
#include <map>
#include <regex>
#include <set>
#include <sstream>

using namespace QEL;
using namespace QEL::Serialization;
using namespace QEL::Testing;
using testing::HasSubstr;
using testing::Not;

namespace {

using Nodes = std::vector<AutoPtr<APrimitiveNode>>;

// Builds an arc in a tilted plane, so that no axis coincides with a coordinate axis and swapped or
// lost components show up.
template <class T>
AutoPtr<CircleArc<T>> ArcAt(const vec3<T>& center, T radius, T start, T end) {
    // The vector (1, 2, 2) has length 3, so x has unit length. Its cross product with (2, 1, -2)
    // is (-2, 2, -1), a normal of length 3, and the arc's minor axis comes out as (2, 1, -2) / 3.
    const vec3<T> x = vec3<T>(1, 2, 2) / T(3);
    const auto arc = Make<CircleArc<T>>();
    arc->Set(radius, {}, Cross(x, vec3<T>(2, 1, -2)), start, end, x);
    arc->Center(center);
    return arc;
}

/// Samples a model otherwise than new, and makes a curve fillable where it can be, as every curve that can be is.
template <class T>
void SampleOddly(APrimitive& model) {
    SampleOtherwise<T>(model);
    if (auto* curve = InterfaceCast<Curve<T>>(&model)) {
        // An open curve refuses to be filled and reports an error. The capture keeps those
        // expected refusals out of the test's own reports.
        const CapturedReports refusals;
        curve->Fillable(true);
    }
}

/// One node of every class that can be saved, none of them at the origin.
template <class T>
Nodes EveryNode() {
    const auto [p, x, y] = PrimitivePlace<T>();
    const auto list = Make<ListOfCurves<T>>();
    // The list gets two curves of different classes, so that its node has to store more than one
    // kind of member.
    list->Add(Make<LineSegment<T>>(p, -p));
    list->Add(Make<Circle<T>>(p, T(5), y));

    const Nodes nodes = EveryPrimitiveNode<T>(ArcAt<T>(p, 8, 1, 3), list);
    double angle = 0;
    for (const auto& node : nodes) {
        SampleOddly<T>(*node->Model());
        // Each node gets its own turn about axis 2. The step is 4 * 0.09 = 0.36 in float and 0.72
        // in double, so the first float nodes are turned by 0.36, 0.72 and 1.08.
        node->WorldMatrix(mat4d::Rotation(2, angle += sizeof(T) * 0.09), nullptr);
    }
    return nodes;
}

Nodes EveryNodeInBothPrecisions() {
    Nodes nodes = EveryNode<float>();
    std::ranges::copy(EveryNode<double>(), std::back_inserter(nodes));
    return nodes;
}

/// What a curve or a surface stores beside its shape: sampling counts, then interval ends, and a curve's fill flag and
/// an arc's type; a box its counts.
std::vector<double> SamplingOf(APrimitive& model) {
    // Generic over float and double: T is read back from the interval's own type, and the arc
    // casts give null for curves that are no arcs. The fill flag and the arc type go in as
    // numbers, so that one vector comparison covers them.
    const auto curve = [](const auto* c) {
        std::vector<double> values{double(c->SamplingCount()), double(c->Interval().start), double(c->Interval().end),
                                   double(c->Fillable())};
        using T = std::remove_cvref_t<decltype(c->Interval().start)>;
        if (const auto* arc = InterfaceCast<CircleArc<T>>(c)) values.push_back(double(arc->ArcType()));
        if (const auto* arc = InterfaceCast<EllipseArc<T>>(c)) values.push_back(double(arc->Geometry().arcType));
        return values;
    };
    const auto surface = [](const auto* s) {
        return std::vector<double>{double(s->SamplingCountU()),  double(s->SamplingCountV()),
                                   double(s->IntervalU().start), double(s->IntervalU().end),
                                   double(s->IntervalV().start), double(s->IntervalV().end)};
    };
    // The casts are tried in turn, and the first that fits decides. A model that is neither curve,
    // surface nor box gives an empty list, so for it the comparison of samplings says nothing.
    if (const auto* c = InterfaceCast<Curve<float>>(&model)) return curve(c);
    if (const auto* c = InterfaceCast<Curve<double>>(&model)) return curve(c);
    if (const auto* s = InterfaceCast<Surface<float>>(&model)) return surface(s);
    if (const auto* s = InterfaceCast<Surface<double>>(&model)) return surface(s);
    const auto box = [](const auto* b) {
        const vec3i counts = b->SamplingCounts();
        return std::vector<double>{double(counts.x), double(counts.y), double(counts.z)};
    };
    if (const auto* b = InterfaceCast<Box<float>>(&model)) return box(b);
    if (const auto* b = InterfaceCast<Box<double>>(&model)) return box(b);
    return {};
}

/// The model values that every class shares: sampling, box, offset and the matrix of its unit form.
void ExpectSameModel(APrimitive& loaded, APrimitive& original) {
    // The class is compared first, since the sampling lists have a different layout for each
    // family.
    EXPECT_EQ(loaded.ClassName(), original.ClassName());
    EXPECT_EQ(SamplingOf(loaded), SamplingOf(original));
    // The tolerance is applied only where the original has a box. For an empty one, as of a shape
    // without bounds, the check passes as it is.
    EXPECT_TRUE(original.BoundingBox().IsEmpty() || Near(loaded.BoundingBox(), original.BoundingBox(), 1e-4));
    EXPECT_TRUE(Near(loaded.GeometryOffset(), original.GeometryOffset()));
    EXPECT_TRUE(Near(loaded.ModelMatrix(), original.ModelMatrix()));
}

/// At full detail, both made anew: a draw or a save may have made either at a detail that its size on screen asked for.
void ExpectSameVertices(ADrawContext& context, APrimitiveNode& loaded, APrimitiveNode& original) {
    // Without the flag, Realized has to build the vertices again instead of handing out those of
    // an earlier draw, which may be coarser.
    loaded.ClearFlags(NodeFlags::GeometryRealized);
    original.ClearFlags(NodeFlags::GeometryRealized);
    const auto expected = Realized(context, original).WorldPositions();
    const auto actual = Realized(context, loaded).WorldPositions();
    // An assertion and not an expectation, because the loop below indexes both lists by the size
    // of one.
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i)
        ASSERT_TRUE(Near(actual[i], expected[i], 1e-4)) << i;
}

// Walks cells by recursion and files each node under its class name. Two nodes of one class would
// leave a single entry, so callers that check the size of the map also check that no class is
// missing.
void Gather(const IteratorPtr& iterator, std::map<std::string, APrimitiveNode*>& nodes) {
    if (!iterator) return;
    iterator->MoveFirst({});
    while (ISpatialNode* node = iterator->MoveNext()) {
        if (node->IsCell())
            Gather(node->GetIterator(), nodes);
        else if (auto* primitive = InterfaceCast<APrimitiveNode>(node->RenderNode()))
            nodes[ToUTF8(primitive->ClassName())] = primitive;
    }
}

/// The values of a property of a saved package resource, as the text holds them: in the form of the C locale, whatever
/// the process's is.
std::vector<double> StoredValues(const std::string& xml, const std::string& type, const std::string& name) {
    std::smatch match;
    // Takes the first element of that type and name and the text up to the next tag. From <Double
    // name="circle">4 1 2 3 0 0 1< it gives seven numbers. A property that is missing gives an
    // empty list, and type and name enter the pattern as they are, without escaping.
    if (!std::regex_search(xml, match, std::regex("<" + type + " name=\"" + name + "\"[^>]*>([^<]*)<"))) return {};
    std::istringstream values(match[1].str());
    values.imbue(std::locale::classic());
    // Reading stops at the first text that is not a number, and the values before it are kept.
    return {std::istream_iterator<double>(values), std::istream_iterator<double>()};
}

bool HasFlags(const ARenderNode& node, NodeFlags flags) {
    // Asks for all the given flags at once, whereas HasAny is content with one of them.
    return (node.Flags() & flags) == flags;
}

class Shapes : public WorldTest, public testing::WithParamInterface<Road> {
protected:
    RoundTrip mTrip{GetParam(), &Context()};

    template <class T>
    void ExpectOutlineComesBack() {
        // Closed, bounded, inverted and with a sampling count of its own, so that each property of
        // the outline has something to lose.
        const auto outline = Make<ClipPolyline<T>>(ListOfPoints3D<T>{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, true);
        outline->Bound({{1, 2, 3}, {4, 5, 6}});
        outline->Invert(true);
        outline->SamplingCount(9);
        const auto loaded = mTrip.Of(*outline);
        ASSERT_TRUE(loaded);
        EXPECT_TRUE(loaded->Points() == outline->Points() && loaded->IsClosed());
        EXPECT_TRUE(loaded->Bound() == outline->Bound() && loaded->Invert());
        EXPECT_EQ(loaded->SamplingCount(), 9);
    }

    template <class T>
    void ExpectPlaneSetComesBack() {
        // All normals have unit length, as 0.36 + 0.64 = 1, so loading has nothing to normalise
        // and the coefficients can be compared exactly. The distances range from 7 down to 1e-5.
        const auto planes = Make<XPlaneSet<T>>(std::initializer_list<Plane<T>>{
            Plane<T>(1, 0, 0, -3), Plane<T>(0, 0.6, 0.8, 2), Plane<T>(0, 0, -1, 7), Plane<T>(0.6, 0, 0.8, T(1e-5)),
            Plane<T>(Normalized(vec3<T>(5, 4, 5)), T(-0.5))});
        // Just one plane is switched off, and not the first or the last, so a flag that slipped to
        // a neighbour would be noticed.
        planes->Enable(1, false);
        const auto loaded = mTrip.Of(*planes);
        ASSERT_TRUE(loaded);
        ASSERT_EQ(loaded->Count(), 5);
        for (int i = 0; i < 5; ++i) {
            // Their normals are of unit length, the last one up to the rounding of its normalisation, so they come
            // back bit for bit.
            EXPECT_EQ(loaded->operator[](i).Coefficients(), planes->operator[](i).Coefficients()) << i;
            EXPECT_EQ(loaded->IsEnabled(i), i != 1);
        }
    }
};

TEST_P(Shapes, EveryNodeComesBackWithItsPlaceFlagsAndVertices) {
    for (const auto& node : EveryNodeInBothPrecisions()) {
        SCOPED_TRACE(ToUTF8(node->ClassName()));
        const auto loaded = mTrip.Of(*node);
        ASSERT_TRUE(loaded);
        EXPECT_EQ(loaded->ClassName(), node->ClassName());
        EXPECT_TRUE(Near(loaded->WorldBox(), node->WorldBox(), 1e-4));
        // The flags are checked one by one, so that HasAny cannot hide the loss of one behind the
        // presence of another.
        for (const NodeFlags flag : {NodeFlags::Unbounded, NodeFlags::NotCulled, NodeFlags::HasLODs})
            EXPECT_EQ(loaded->HasAny(flag), node->HasAny(flag));

        // Both nodes are turned into vertices on the same context and compared in world space,
        // which covers shape, sampling and placement together.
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
        // Saves the model without its node, which goes through the model's own serializer and not
        // through the one of the node.
        const auto loaded = mTrip.Of(*node->Model());
        ASSERT_TRUE(loaded);
        EXPECT_EQ(loaded->ClassName(), model.ClassName());
        EXPECT_TRUE(model.BoundingBox().IsEmpty() || Near(loaded->BoundingBox(), model.BoundingBox(), 1e-4));
        EXPECT_TRUE(Near(loaded->GeometryOffset(), model.GeometryOffset()));
        EXPECT_TRUE(Near(loaded->ModelMatrix(), model.ModelMatrix()));
        EXPECT_EQ(SamplingOf(*loaded), SamplingOf(*node->Model()));
    }

    // Outlines and plane sets are not among the nodes above, so they are tried here as objects of
    // their own.
    ExpectOutlineComesBack<float>();
    ExpectOutlineComesBack<double>();
    ExpectPlaneSetComesBack<float>();
    ExpectPlaneSetComesBack<double>();
}

TEST_P(Shapes, TheBasesSaveButCannotLoad) {
    const auto circle = Make<Circle<float>>(vec3f(1, 2, 3), 4.f, vec3f(0, 0, 1));
    // The 23 is looked for in the stored text below, where it shows that the base serializer wrote
    // the sampling.
    circle->SamplingCount(23);
    const auto sphere = Make<Sphere<double>>(vec3d(1, 2, 3), 4.0);
    sphere->SamplingCountU(23);
    const auto circleNode = Make<CircleNode<float>>(circle);
    const auto sphereNode = Make<SphereNode<double>>(sphere);
    // Each row gives the base whose serializer is asked for, an object of a derived class, the
    // store where its text ends up, the name of its sampling property, and a property that only
    // the derived serializer would write.
    const struct {
        const UString* id;
        IBaseInterface* object;
        const char* store;
        const char* sampling;
        const char* own;
    } bases[] = {{Curve<float>::InterfaceID(), circle.Get(), "curve", "Sampling", "\"value\""},
                 {ALineNode<float>::InterfaceID(), circleNode.Get(), "world", "Sampling", "\"circle\""},
                 {ASurfaceNode<double>::InterfaceID(), sphereNode.Get(), "world", "SamplingU", "\"Radius\""}};
    for (const auto& [id, object, store, sampling, own] : bases) {
        SCOPED_TRACE(ToUTF8(id));
        ASSERT_TRUE(mTrip.Write([&](Record& record) {
            // Puts the context back when the block ends, so that what the serializer changes in it
            // does not reach the rest of the record.
            const SerializationContextStack restore(record.Context());
            Serializer* base = record.Driver().GetSerializerCache().GetSerializer(id);
            ASSERT_TRUE(base);
            EXPECT_EQ(base->Serialize(object, record.Context()), ESerializerState::Done);
        }));
        // Only a package keeps its values as text that can be searched; for an archive the states
        // returned are all there is to check.
        if (GetParam() == Road::Package) {
            const std::string stored = mTrip.Stored(store);
            EXPECT_EQ(StoredValues(stored, "Int32", sampling), std::vector<double>{23});
            EXPECT_THAT(stored, Not(HasSubstr(own))) << "no family properties";
        }

        // Starts as Done, so that Failed can only come from the base serializer, and a read that
        // never got there would be noticed.
        ESerializerState state = ESerializerState::Done;
        mTrip.Read([&](Record& record) {
            const SerializationContextStack restore(record.Context());
            KString stored;
            // A positional record is read in the order in which it was written. The class id
            // stands before the values, so it has to be taken out before the serializer reads on.
            if (record.IsPositional()) record.Value(GeneralSerializer::kInterfaceID, stored);
            Serializer* base = record.Driver().GetSerializerCache().GetSerializer(id);
            IContainer* container = nullptr;
            // Ends with the last child of the root. Without a root the container stays null, and
            // the serializer is called with that.
            if (IContainer* root = record.Context().mRootContainer)
                for (const auto& child : root->Children())
                    container = child.get();
            state = base->DeSerialize(container, record.Context());
            // The read is marked as failed by hand, since nothing was loaded that the trip could
            // accept.
            record.Fail();
        });
        EXPECT_EQ(state, ESerializerState::Failed);
    }
}

TEST_P(Shapes, AWorldOfAllNodesDrawsTheSame) {
    PersistentObjectManager saver(&Device()), loader(&Device());
    float red = 0;
    for (const auto& node : EveryNodeInBothPrecisions()) {
        // Red grows by 0.025 for each node and ends at 34 * 0.025 = 0.85, so it stays below 1 and
        // every effect has a colour of its own.
        const auto effect = Solid({red += 0.025f, 0.5f, 1, 1});
        // Float surfaces get a wire style, and the other nodes except boxes get an effect
        // directly. Double surfaces fall into the second case, so both ways of giving a look to a
        // surface are stored.
        if (const auto surface = InterfaceCast<ASurfaceNode<float>>(node))
            surface->SurfaceStyles(Make<SurfaceStyle>(ESurfaceView::Wire, effect.Get()).Get());
        else if (!InterfaceCast<Box<float>>(node->Model()) && !InterfaceCast<Box<double>>(node->Model()))
            node->EffectInst(effect.Get());
        saver.World()->Add(node.Get());
    }

    const bool archive = GetParam() == Road::Archive;
    ASSERT_TRUE(saver.SaveWorld(mTrip.Path().c_str(), archive, L"All"));
    ASSERT_TRUE(loader.LoadWorld(mTrip.Path().c_str(), archive, L"All"));
    // One node of every class in both precisions. The map below must have as many entries, which
    // shows that each has a class name of its own.
    EXPECT_EQ(loader.World()->Count(), 34);

    const auto picture = Draw(*loader.World());
    DumpPicture(picture, "loaded_shapes");
    // Counts the pixels that are not black. Without it the comparison with the saver's picture
    // would also pass if both worlds drew nothing.
    EXPECT_GT(SizeOf(picture).x * SizeOf(picture).y - CountPixels(picture, kBlack), 300) << "the shapes are drawn";
    EXPECT_EQ(CountDifferences(picture, Draw(*saver.World())), 0);

    std::map<std::string, APrimitiveNode*> loaded, original;
    Gather(loader.World()->GetIterator(ESceneFilter::Raw), loaded);
    Gather(saver.World()->GetIterator(ESceneFilter::Raw), original);
    ASSERT_EQ(loaded.size(), 34);
    for (const auto& [name, node] : original) {
        SCOPED_TRACE(name);
        // A class that was lost gives a null entry here, which the assertion catches before the
        // pointer is used.
        APrimitiveNode* copy = loaded[name];
        ASSERT_TRUE(copy && copy->Model());
        ExpectSameModel(*copy->Model(), *node->Model());
        EXPECT_TRUE(Near(SharedMatrix::ValuesOf(copy->WorldMatrix()), SharedMatrix::ValuesOf(node->WorldMatrix())));
        EXPECT_TRUE(Near(copy->WorldBox(), node->WorldBox(), 1e-4));
        // Has to come before ExpectSameVertices, which clears GeometryRealized on both nodes. Up
        // to here both worlds have been drawn once, so their flags are comparable.
        EXPECT_EQ(copy->Flags(), node->Flags());
        ExpectSameVertices(Context(), *copy, *node);
    }
}

// Writes two nodes that share one list in which a segment occurs twice, and checks that order,
// repeat and sharing survive. It reads the nodes back into the same array, so what it compares
// with must be kept beforehand.
template <class T>
void ExpectListComesBackInOrderOnceAndInPlace(RoundTrip& trip) {
    const vec3<T> c(100, 50, 0);
    const auto segment = Make<LineSegment<T>>(c - vec3<T>(10, 0, 0), c + vec3<T>(10, 0, 0));
    const auto list = Make<ListOfCurves<T>>();
    list->Add(segment);
    list->Add(Make<EllipseArc<T>>(EllipseArcImp<T>{c, {1, 0, 0}, {0, 1, 0}, 6, 3, 0, 2}));
    list->Add(Make<Polyline<T>>(ListOfPoints3D<T>{c, c + vec3<T>(0, 8, 0), c + vec3<T>(-3, 8, 0)}));
    list->Add(Make<Circle<T>>(c, T(4), vec3<T>(0, 0, 1)));
    // The same object again and not a copy: entries 0 and 4 have to be one object after loading as
    // well.
    list->Add(segment);

    AutoPtr<CurveNode<T>> nodes[] = {Make<CurveNode<T>>(list), Make<CurveNode<T>>(list)};
    // Taken before the trip, because reading replaces the nodes in the array.
    const SBox3 box = nodes[0]->WorldBox();
    const mat4f matrix = SharedMatrix::ValuesOf(nodes[0]->WorldMatrix());
    // One function serves both directions, so the names and their order cannot differ between
    // writing and reading. A node that Link hands back takes the place of the one in the array.
    const auto both = [&](Record& record) {
        for (int i : {0, 1})
            if (const auto loaded = record.Link(IndexedName("Node", i), nodes[i].Get())) nodes[i] = loaded;
    };
    ASSERT_TRUE(trip.Write(both) && trip.Read(both));

    const auto& loaded = *nodes[0]->template ModelAs<ListOfCurves<T>>();
    // The address shows that this is a loaded list and not the one that was saved.
    ASSERT_TRUE(&loaded != list.Get() && loaded.Count() == 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(loaded[i]->ClassName(), (*list)[i]->ClassName()) << i;
    EXPECT_EQ(loaded[0], loaded[4]);
    // Four different addresses: only the repeated segment may be shared, and the other members
    // must not collapse into one.
    EXPECT_EQ(std::set<Curve<T>*>({loaded[0], loaded[1], loaded[2], loaded[3]}).size(), 4u);
    // Both nodes were linked to one list, so it has to be loaded once and used by both.
    EXPECT_EQ(nodes[1]->Model(), &loaded);
    for (const auto& node : nodes) {
        EXPECT_TRUE(Near(node->WorldBox(), box, 1e-4));
        EXPECT_TRUE(Near(SharedMatrix::ValuesOf(node->WorldMatrix()), matrix));
    }
}

TEST_P(Shapes, AListKeepsItsOrderItsRepeatsAndItsSharing) {
    ExpectListComesBackInOrderOnceAndInPlace<float>(mTrip);
    ExpectListComesBackInOrderOnceAndInPlace<double>(mTrip);
}

TEST_P(Shapes, ANodeWithoutAListSavesButDoesNotLoad) {
    const auto node = Make<CurveNode<float>>();
    // A CurveNode expects a list of curves, and here it holds a single circle. The save accepts
    // that, and the load gives null.
    node->Model(Make<Circle<float>>().Get());
    ASSERT_TRUE(mTrip.Save(*node));
    EXPECT_FALSE(mTrip.Load<ARenderNode>());
}

TEST_P(Shapes, ArcsKeepTheirAnglesAndSurviveFarFromTheOrigin) {
    // Two pi rounded to float and written out as a double. It is about 1.7e-7 larger than two pi
    // in double, so the exact comparisons below hold only with this value.
    constexpr double kStoredTurn = 6.2831854820251465;
    // The end, a quarter turn, lies below the start, three quarters. EndAngle gives back the
    // quarter as set, while the geometry holds it raised by one turn, about 1.571 + 6.283 = 7.854.
    const auto wrapped = mTrip.Of(*ArcAt<double>({}, 1, 3 * kHalfPi<double>, kHalfPi<double>));
    EXPECT_EQ(wrapped->EndAngle(), kHalfPi<double>);
    EXPECT_EQ(wrapped->Geometry().endAngle, kHalfPi<double> + kStoredTurn);

    // From 3 to 1 with a minor radius of -1. Within a node the end is raised to 1 + 6.283 = 7.283
    // and the radius becomes 1, while the bare model below keeps its -1.
    const auto conic = Make<EllipseArc<double>>(EllipseArcImp<double>{{}, {1, 0, 0}, {0, 1, 0}, 2, -1, 3, 1});
    const auto node = mTrip.Of(*Make<EllipseArcNode<double>>(conic));
    EXPECT_EQ(node->ModelAs<EllipseArc<double>>()->Geometry().endAngle, 1 + kStoredTurn);
    EXPECT_EQ(node->ModelAs<EllipseArc<double>>()->Geometry().minorRadius, 1);
    EXPECT_EQ(mTrip.Of(*conic)->Geometry().minorRadius, -1);

    const auto wrappedNode =
        mTrip.Of(*Make<CircleArcNode<float>>(ArcAt<float>({}, 1, 3 * kHalfPi<float>, kHalfPi<float>)));
    const auto& wrappedFloat = *wrappedNode->ModelAs<CircleArc<float>>();
    EXPECT_EQ(wrappedFloat.StartAngle(), 3 * kHalfPi<float>);
    EXPECT_EQ(wrappedFloat.EndAngle(), kHalfPi<float>);
    EXPECT_EQ(wrappedFloat.Geometry().endAngle, kHalfPi<float> + float(kStoredTurn));

    // At 3000 neighbouring floats lie about 0.00024 apart. Axes worked out from points on a circle
    // of radius 1 would lose digits there, so they have to come back independently of the centre.
    const auto distant = mTrip.Of(*ArcAt<float>({1000, 2000, 3000}, 1, 0, 1));
    const auto distantNode = mTrip.Of(*Make<CircleArcNode<float>>(ArcAt<float>({1000, 2000, 3000}, 1, 0, 1)));
    for (const CircleArc<float>* arc : {distant.Get(), distantNode->ModelAs<CircleArc<float>>()}) {
        EXPECT_EQ(arc->Center(), vec3f(1000, 2000, 3000));
        EXPECT_EQ(arc->Radius(), 1);
        EXPECT_TRUE(Near(arc->Geometry().majorAxis, vec3f(1, 2, 2) / 3.0f));
        EXPECT_TRUE(Near(arc->Geometry().minorAxis, vec3f(2, 1, -2) / 3.0f));
        EXPECT_EQ(vec2f(arc->StartAngle(), arc->EndAngle()), vec2f(0, 1));
    }

    // Very many turns below the start end at once.
    const auto far = Make<EllipseArc<double>>(EllipseArcImp<double>{{}, {1, 0, 0}, {0, 1, 0}, 2, 1, 1e300, 0});
    // At 1e300 neighbouring doubles are about 1e284 apart, so adding a turn changes nothing.
    // Raising the end turn by turn would never finish, and the end has to reach the start in one
    // step.
    const auto raised = mTrip.Of(*Make<EllipseArcNode<double>>(far));
    EXPECT_GE(raised->ModelAs<EllipseArc<double>>()->Geometry().endAngle, 1e300);

    conic->Geometry().startAngle = INFINITY;
    EXPECT_EQ(mTrip.Of(*conic)->Geometry().startAngle, INFINITY) << "a model keeps its angles as they come";
}

/// What saves loads: an arc whose angles are not finite comes back with them, and draws nothing, as it did.
TEST_P(Shapes, ArcsOfAnglesThatAreNotFiniteLoadAsTheyWereSaved) {
    const auto conic = [](double start, double end) {
        return Make<EllipseArc<double>>(EllipseArcImp<double>{{}, {1, 0, 0}, {0, 1, 0}, 2, 1, start, end});
    };
    // Gives start and end as the accessors report them and as the geometry holds them. An ellipse
    // arc is read from its geometry alone, so its two angles fill all four places. Whatever is no
    // circle arc is taken for an EllipseArc<double>, so other nodes must not be passed in.
    const auto angles = [](const APrimitiveNode& node) {
        if (const auto* arc = node.template ModelAs<CircleArc<float>>())
            return vec4d(arc->StartAngle(), arc->EndAngle(), arc->Geometry().startAngle, arc->Geometry().endAngle);
        if (const auto* arc = node.template ModelAs<CircleArc<double>>())
            return vec4d(arc->StartAngle(), arc->EndAngle(), arc->Geometry().startAngle, arc->Geometry().endAngle);
        const auto& arc = node.template ModelAs<EllipseArc<double>>()->Geometry();
        return vec4d(arc.startAngle, arc.endAngle, arc.startAngle, arc.endAngle);
    };
    const Nodes nodes{Make<CircleArcNode<float>>(ArcAt<float>({1, 2, 3}, 2, 0, NAN)),
                      Make<CircleArcNode<double>>(ArcAt<double>({1, 2, 3}, 2, INFINITY, 1)),
                      Make<CircleArcNode<double>>(ArcAt<double>({1, 2, 3}, 2, 1, -INFINITY)),
                      Make<EllipseArcNode<double>>(conic(INFINITY, 1)), Make<EllipseArcNode<double>>(conic(NAN, NAN))};
    for (const auto& node : nodes) {
        const vec4d given = angles(*node);
        SCOPED_TRACE(testing::PrintToString(given));
        const auto loaded = mTrip.Of(*node);
        ASSERT_TRUE(loaded);
        const vec4d back = angles(*loaded);
        // NaN is unequal even to itself, so it is matched with isnan, and every other angle,
        // infinities included, must be exactly the same.
        for (int i = 0; i < 4; ++i)
            EXPECT_TRUE(std::isnan(given[i]) ? std::isnan(back[i]) : back[i] == given[i]) << i;
        EXPECT_TRUE(Realized(Context(), *node).WorldPositions().empty());
        EXPECT_TRUE(Realized(Context(), *loaded).WorldPositions().empty());
    }
}

TEST_P(Shapes, ANodeTakesTheSizeOfANegativeRadiusAndStillDrawsTheSameConic) {
    // Both radii are negative. The loaded node has 3 and 2 and must still give the same point at
    // each angle, so the sign has to move elsewhere: -3 * (1, 0, 0) is the same as 3 * (-1, 0, 0).
    const EllipseArcImp<double> given{{1, 2, 0}, {1, 0, 0}, {0, 1, 0}, -3, -2, 0.5, 2, EArcType::Pie};
    const auto arc = mTrip.Of(*Make<EllipseArcNode<double>>(Make<EllipseArc<double>>(given)));
    const auto whole = mTrip.Of(*Make<EllipseNode<double>>(
        Make<Ellipse<double>>(given.center, given.majorAxis, given.minorAxis, given.majorRadius, given.minorRadius)));
    for (const auto& loaded :
         {arc->ModelAs<EllipseArc<double>>()->Geometry(), whole->ModelAs<Ellipse<double>>()->Geometry()}) {
        EXPECT_EQ(vec2d(loaded.majorRadius, loaded.minorRadius), vec2d(3, 2));
        for (const double angle : {0.5, 1.0, 2.0})
            EXPECT_TRUE(Near(loaded.PointAtAngle(angle), given.PointAtAngle(angle))) << angle;
    }
}

TEST_P(Shapes, ACircleOrArcThatDrawsNothingStaysSoAndASmallArcKeepsItsSize) {
    // The normal is the zero vector, so the circle has no plane to lie in.
    const auto flat = Make<CircleNode<double>>(Make<Circle<double>>(vec3d(1, 2, 3), 5.0, vec3d()));
    // Made from two points that coincide, which leaves the arc without an extent.
    const auto pointless =
        Make<CircleArcNode<float>>(Make<CircleArc<float>>(vec3f(1, 2, 3), vec3f(1, 2, 3), vec3f(0, 0, 1), 2.f));
    const auto small = Make<CircleArc<double>>();
    // A radius of 4e-7 is small but valid, and Set has to accept it. It must not be taken for zero
    // on loading.
    ASSERT_TRUE(small->Set(4e-7, {}, {0, 0, 1}, 0, 1, {1, 0, 0}));
    small->Center({1, 2, 3});
    const auto smallNode = Make<CircleArcNode<double>>(small);

    // Both still load as nodes. Only their models stay invalid, as they were before the save.
    EXPECT_FALSE(mTrip.Of(*flat)->ModelAs<Circle<double>>()->IsValid());
    EXPECT_FALSE(mTrip.Of(*pointless)->ModelAs<CircleArc<float>>()->IsValid());
    for (const auto& loaded :
         {mTrip.Of(*small), AutoPtr<CircleArc<double>>(mTrip.Of(*smallNode)->ModelAs<CircleArc<double>>())}) {
        EXPECT_EQ(loaded->Radius(), 4e-7);
        EXPECT_TRUE(Near(loaded->Center(), {1, 2, 3}));
        // The tolerance of 1e-12 is far below the radius of 4e-7, so a point that had fallen onto
        // the centre would fail here.
        EXPECT_TRUE(Near(loaded->PointAtZero(), {1 + 4e-7, 2, 3}, 1e-12));
    }
}

TEST_P(Shapes, ValuesAreTidiedOnLoading) {
    // The whole equation is divided by the length of its normal: (0, 0, 2, -4) becomes (0, 0, 1,
    // -2), the same plane. With a zero normal there is nothing to divide by, and the default plane
    // takes its place.
    EXPECT_EQ(mTrip.Of(*Make<XPlane<float>>(Plane<float>(0, 0, 2, -4)))->Equation(), Plane<float>(0, 0, 1, -2));
    EXPECT_EQ(mTrip.Of(*Make<XPlane<float>>(Plane<float>(0, 0, 0, 1)))->Equation(), Plane<float>());
    // A ray's direction is brought to unit length, and a direction of zero length becomes the x
    // axis. The torus below, in contrast, keeps its axis at length 3.
    EXPECT_EQ(mTrip.Of(*Make<Ray<float>>(vec3f(), vec3f(0, 0, 5)))->Direction(), vec3f(0, 0, 1));
    EXPECT_EQ(mTrip.Of(*Make<Ray<float>>(vec3f(), vec3f()))->Direction(), vec3f(1, 0, 0));
    EXPECT_EQ(mTrip.Of(*Make<Torus<float>>(vec3f(), 2.f, 1.f, vec3f(0, 0, 3)))->AxisOfSymmetry(), vec3f(0, 0, 3));
    // A normal of length 1e-7 counts as having no direction and is replaced by (1, 0, 0). One of
    // length 2e-6 is still normalised, so the limit lies between the two.
    EXPECT_EQ(mTrip.Of(*Make<Disk<float>>(vec3f(), 1.f, vec3f(0, 0, 1e-7f)))->Normal(), vec3f(1, 0, 0));
    EXPECT_TRUE(Near(mTrip.Of(*Make<Disk<float>>(vec3f(), 1.f, vec3f(0, 0, 2e-6f)))->Normal(), {0, 0, 1}));

    // Negative radius and height lose their sign, the missing height direction becomes the z axis,
    // and an interval that reaches beyond its range on both sides becomes the whole range.
    const auto cone = Make<Cone<double>>(-1.5, -3.0, vec3d(), vec3d());
    cone->IntervalU({-0.5, 2, -1, 3});
    const auto loaded = mTrip.Of(*cone);
    EXPECT_EQ(vec2d(loaded->Radius(), loaded->Height()), vec2d(1.5, 3));
    EXPECT_EQ(loaded->HeightDir(), vec3d(0, 0, 1));
    EXPECT_TRUE(loaded->IntervalU().IsWhole());

    EXPECT_FALSE(mTrip.Save(*Make<SphereNode<float>>())) << "it has no model";
}

// The same rules for models that are stored inside their nodes, where some are stricter: radii
// that a bare sphere or torus keeps negative become positive.
template <class T>
void ExpectNodeValuesTidied(RoundTrip& trip) {
    const auto plane = trip.Of(*Make<PlaneNode<T>>(Make<XPlane<T>>(Plane<T>(0, 0, 2, -4))));
    EXPECT_EQ(plane->template ModelAs<XPlane<T>>()->Equation(), Plane<T>(0, 0, 1, -2));

    const auto ray = trip.Of(*Make<RayNode<T>>(Make<Ray<T>>(vec3<T>(1, 2, 3), vec3<T>(0, 0, 5))));
    EXPECT_EQ(ray->template ModelAs<Ray<T>>()->Direction(), vec3<T>(0, 0, 1));

    // The height direction (0, 2, 0) becomes (0, 1, 0), and the radius and height become 1.5 and
    // 3. The top radius is checked as well and has to stay 0.
    const auto cone = trip.Of(*Make<ConeNode<T>>(Make<Cone<T>>(T(-1.5), T(-3), vec3<T>(0, 2, 0), vec3<T>(4, 5, 6))));
    const auto& loadedCone = *cone->template ModelAs<Cone<T>>();
    EXPECT_EQ(vec3<T>(loadedCone.Radius(), loadedCone.Height(), loadedCone.TopRadius()), vec3<T>(1.5, 3, 0));
    EXPECT_EQ(loadedCone.HeightDir(), vec3<T>(0, 1, 0));
    // A direction of unit length up to the rounding that made it so is kept, so that the shape draws as it did.
    const vec3<T> slanted = Normalized(vec3<T>(5, 4, 5));
    const auto cylinder = trip.Of(*Make<CylinderNode<T>>(Make<Cylinder<T>>(T(1), T(2), slanted, vec3<T>(1, 2, 3))));
    // Compared exactly: normalising the direction a second time could change its last bits and
    // with them the vertices.
    EXPECT_EQ(cylinder->template ModelAs<Cylinder<T>>()->HeightDir(), slanted);

    const auto torus = trip.Of(*Make<TorusNode<T>>(Make<Torus<T>>(vec3<T>(), T(2), T(1), vec3<T>(0, 0, 3))));
    EXPECT_EQ(torus->template ModelAs<Torus<T>>()->AxisOfSymmetry(), vec3<T>(0, 0, 3));

    const auto flat = trip.Of(*Make<DiskNode<T>>(Make<Disk<T>>(vec3<T>(7, 8, 9), T(3), vec3<T>(0, 0, T(1e-7)))));
    const auto& flatDisk = *flat->template ModelAs<Disk<T>>();
    // Only the normal falls back to that of a new disk. Radius and centre are still taken from the
    // store, so one unusable value does not discard the others.
    EXPECT_EQ(flatDisk.Normal(), Disk<T>().Normal());
    EXPECT_EQ(flatDisk.Radius(), 3);
    EXPECT_EQ(flatDisk.Center(), vec3<T>(7, 8, 9));
    const auto disk = trip.Of(*Make<DiskNode<T>>(Make<Disk<T>>(vec3<T>(), T(1), vec3<T>(0, 0, T(2e-6)))));
    EXPECT_TRUE(Near(disk->template ModelAs<Disk<T>>()->Normal(), vec3<T>(0, 0, 1)));

    const auto segment = Make<LineSegment<T>>(vec3<T>(), vec3<T>(1, 1, 1));
    segment->Interval() = {T(-0.5), 2, -1, 3};
    // The same sphere goes both ways: its node loads with radius 2, while the model by itself
    // keeps -2. The ring below does so with -4 and -1.
    const auto sphere = Make<Sphere<T>>(vec3<T>(1, 2, 3), T(-2));
    EXPECT_EQ(trip.Of(*Make<SphereNode<T>>(sphere))->template ModelAs<Sphere<T>>()->Radius(), 2);
    EXPECT_EQ(trip.Of(*sphere)->Radius(), -2);
    const auto ring = Make<Torus<T>>(vec3<T>(), T(-4), T(-1), vec3<T>(0, 0, 1));
    const auto ringNode = trip.Of(*Make<TorusNode<T>>(ring));
    EXPECT_EQ(ringNode->template ModelAs<Torus<T>>()->MajorRadius(), 4);
    EXPECT_EQ(ringNode->template ModelAs<Torus<T>>()->MinorRadius(), 1);
    EXPECT_EQ(trip.Of(*ring)->MinorRadius(), -1);

    const auto clamped = trip.Of(*Make<LineSegmentNode<T>>(segment));
    // The stored interval from -0.5 to 2 is cut to the segment's own range from 0 to 1.
    EXPECT_EQ(clamped->template ModelAs<LineSegment<T>>()->Interval(), (ParamInterval<T>{0, 1, 0, 1}));
}

/// Where a stored class id can be forged in place: an archive holds it in a binary stream.
class ShapesInPackages : public Shapes {};

// A node whose effect cannot be made must fail as a whole and not load without its effect. It is
// tried with a surface in float and a curve in double.
TEST_P(ShapesInPackages, AFailedEffectLinkFailsTheNode) {
    const auto effect = Solid({1, 0, 0, 1});
    const auto sphere = Make<SphereNode<float>>(Make<Sphere<float>>(vec3f(1, 2, 3), 2.f));
    const auto circle = Make<CircleNode<double>>(Make<Circle<double>>(vec3d(1, 2, 3), 2.0, vec3d(0, 0, 1)));
    sphere->EffectInst(effect.Get());
    circle->EffectInst(effect.Get());
    for (ARenderNode* node : std::initializer_list<ARenderNode*>{sphere.Get(), circle.Get()}) {
        SCOPED_TRACE(ToUTF8(node->ClassName()));
        ASSERT_TRUE(mTrip.Save(*node));
        // The untouched package has to load first, so that the failure below can only come from
        // the changed class id.
        ASSERT_TRUE(mTrip.Load<ARenderNode>());
        const std::string id = ToUTF8(effect->ClassName());
        // The angle brackets make the pattern cover the whole text of an element, so the id is not
        // replaced inside a longer text.
        mTrip.Tamper("world", ">" + id + "<", ">NoSuchEffect<");
        EXPECT_FALSE(mTrip.Load<ARenderNode>());
    }
}

TEST_P(Shapes, NodeValuesAreTidiedOnLoading) {
    ExpectNodeValuesTidied<float>(mTrip);
    ExpectNodeValuesTidied<double>(mTrip);
}

TEST_P(Shapes, LinesAndPlanesStayOutOfTreesAndDrawFarFromTheirOrigin) {
    // The camera looks along z at (3000, 2000), far from where the shapes have their origins. The
    // ray gets there at a thousand times (3, 2), and the line at y = 2010 passes ten units from
    // the centre.
    UseCamera(OrthoCamera(64, 64, Pose{{3000, 2000, -10}, {3000, 2000, 0}}));
    PersistentObjectManager saver(&Device()), loader(&Device());
    const auto ray = Make<RayNode<float>>(Make<Ray<float>>(vec3f(), vec3f(3, 2, 0)));
    const auto line = Make<XLineNode<double>>(Make<XLine<double>>(vec3d(0, 2010, 0), vec3d(1, 0, 0)));
    // The equation -z + 5 = 0 puts the plane at z = 5. Ray and line lie at z = 0, nearer to the
    // eye at z = -10, so the plane fills the background without covering them.
    const auto plane = Make<PlaneNode<float>>(Make<XPlane<float>>(Plane<float>(0, 0, -1, 5)));
    ray->EffectInst(Solid({1, 0, 0, 1}).Get());
    line->EffectInst(Solid({0, 1, 0, 1}).Get());
    plane->SurfaceStyles(Make<SurfaceStyle>(ESurfaceView::Shaded, Solid({0, 0, 1, 1}).Get()).Get());
    for (ARenderNode* node : std::initializer_list<ARenderNode*>{ray.Get(), line.Get(), plane.Get()})
        saver.World()->Add(node);

    const bool archive = GetParam() == Road::Archive;
    ASSERT_TRUE(saver.SaveWorld(mTrip.Path().c_str(), archive, L"Lines"));
    ASSERT_TRUE(loader.LoadWorld(mTrip.Path().c_str(), archive, L"Lines"));
    std::map<std::string, APrimitiveNode*> loaded;
    Gather(loader.World()->GetIterator(ESceneFilter::Raw), loaded);
    ASSERT_EQ(loaded.size(), 3u);
    // Both flags must come back together: shapes without bounds have no box by which they could be
    // sorted into a tree or culled.
    for (const auto& [name, node] : loaded)
        EXPECT_TRUE(HasFlags(*node, NodeFlags::Unbounded | NodeFlags::NotCulled)) << name;

    const auto picture = Draw(*loader.World());
    DumpPicture(picture, "far_lines");
    // Each colour belongs to one shape, so all three have to show, and not just the plane, which
    // could fill the picture alone.
    for (const vec4f color : {vec4f(1, 0, 0, 1), vec4f(0, 1, 0, 1), vec4f(0, 0, 1, 1)})
        EXPECT_GT(CountPixels(picture, color), 20);
    EXPECT_EQ(CountDifferences(picture, Draw(*saver.World())), 0);
}

INSTANTIATE_TEST_SUITE_P(Roads, Shapes, BothRoads(), testing::PrintToStringParamName());
// This suite runs only the tests declared for ShapesInPackages. Those of its base belong to the
// suite Shapes and are not repeated here.
INSTANTIATE_TEST_SUITE_P(Package, ShapesInPackages, testing::Values(Road::Package), testing::PrintToStringParamName());

TEST(StoredShapes, GeometryIsStoredInTheNodeWithItsOwnTypes) {
    RoundTrip trip(Road::Package);
    ASSERT_TRUE(trip.Save(*Make<CircleNode<float>>(Make<Circle<float>>(vec3f(1, 2, 3), 4.f, vec3f(0, 0, 1)))));
    // Seven numbers: the radius, the centre and the normal. They are stored as doubles although
    // the circle is in float.
    EXPECT_EQ(StoredValues(trip.Stored("world"), "Double", "circle"), (std::vector<double>{4, 1, 2, 3, 0, 0, 1}));
    EXPECT_EQ(trip.Stored("curve"), "") << "the model has no container of its own";

    // The axes have lengths 1, 2 and 3, so that it shows whether a load normalises them.
    const vec3f x(1, 0, 0), y(0, 2, 0), z(0, 0, 3);
    ASSERT_TRUE(trip.Save(
        *Make<Graphics::BoxNode<float>>(Make<Box<float>>(vec3f(5, 6, 7), std::array{x, y, z}, vec3f(2, 3, 4)))));
    const std::string box = trip.Stored("world");
    EXPECT_EQ(StoredValues(box, "Scalar", "Center"), (std::vector<double>{5, 6, 7}));
    EXPECT_EQ(StoredValues(box, "Scalar", "Axes"), (std::vector<double>{1, 0, 0, 0, 2, 0, 0, 0, 3}));
    EXPECT_EQ(StoredValues(box, "Scalar", "Length"), (std::vector<double>{2, 3, 4}));
    EXPECT_EQ(StoredValues(box, "Int32", "SamplingCounts"), (std::vector<double>{2, 2, 2}));
    // Properties that a box does not have or that were not set are not written at all. The quotes
    // around the name make sure that only a whole name counts.
    for (const char* absent : {"SamplingU", "IntervalU", "EffectInstance", "SurfaceStyle"})
        EXPECT_THAT(box, Not(HasSubstr('"' + std::string(absent) + '"')));
    const auto boxNode = trip.Load<Graphics::BoxNode<float>>();
    ASSERT_TRUE(boxNode);
    // The text held the axis as (0, 2, 0), so it is the load of the node that brings it to unit
    // length. The lengths 2, 3 and 4 are stored apart and stay as they are.
    EXPECT_EQ(boxNode->ModelAs<Box<float>>()->Axes()[1], vec3f(0, 1, 0)) << "a node makes its axes unit";
    EXPECT_EQ(boxNode->ModelAs<Box<float>>()->Lengths(), vec3f(2, 3, 4));
    ASSERT_TRUE(trip.Save(*Make<Box<float>>(vec3f(5, 6, 7), std::array{x, y, z}, vec3f(2, 3, 4))));
    EXPECT_EQ(StoredValues(trip.Stored("misc"), "Scalar", "Axes"), (std::vector<double>{1, 0, 0, 0, 2, 0, 0, 0, 3}));
    EXPECT_EQ(trip.Load<Box<float>>()->Axes()[1], vec3f(0, 2, 0)) << "a model keeps them";

    const auto planes = Make<XPlaneSet<float>>(std::initializer_list<Plane<float>>{
        Plane<float>(1, 0, 0, 0), Plane<float>(0, 1, 0, 0), Plane<float>(0, 0, 1, 0)});
    planes->Enable(2, false);
    ASSERT_TRUE(trip.Save(*planes));
    const std::string set = trip.Stored("primitive");
    EXPECT_EQ(StoredValues(set, "Int32", "PlaneCount"), std::vector<double>{3});
    // One child for each plane, numbered from 0. Together with the missing "P::3" this fixes their
    // number at three, in agreement with PlaneCount.
    for (const char* child : {"\"P::0\"", "\"P::1\"", "\"P::2\""})
        EXPECT_THAT(set, HasSubstr(child));
    EXPECT_THAT(set, Not(HasSubstr("\"P::3\"")));
    EXPECT_FALSE(trip.Load<XPlaneSet<float>>()->IsEnabled(2));

    const auto outline = Make<ClipPolyline<float>>(ListOfPoints3D<float>{{0, 0, 0}, {1, 0, 0}});
    outline->Bound({{1, 2, 3}, {4, 5, 6}});
    ASSERT_TRUE(trip.Save(*outline));
    EXPECT_EQ(StoredValues(trip.Stored("curve"), "Double", "Bound"), (std::vector<double>{1, 2, 3, 4, 5, 6}));
}

TEST(StoredShapes, ForgedValuesFailOrAreIgnoredSafely) {
    RoundTrip trip(Road::Package);
    const auto planes = Make<XPlaneSet<float>>(std::initializer_list<Plane<float>>{Plane<float>(1, 0, 0, 0)});
    // One plane is stored. A count of 9 promises children that do not exist, and -1 is no count at
    // all; both fail the load. The set is saved anew each time, since the change before is still
    // in the package.
    for (const char* forged : {"PlaneCount\">9", "PlaneCount\">-1"}) {
        ASSERT_TRUE(trip.Save(*planes));
        trip.Tamper("primitive", "PlaneCount\">1", forged);
        EXPECT_FALSE(trip.Load<XPlaneSet<float>>()) << forged;
    }
    ASSERT_TRUE(trip.Save(*planes));
    // A plane without a normal does not fail the set. It is loaded as the default plane, so the
    // stored 4 is dropped too.
    trip.Tamper("primitive", "1 0 0 0<", "0 0 0 4<");
    EXPECT_EQ(trip.Load<XPlaneSet<float>>()->operator[](0), Plane<float>()) << "a plane without normal";

    // A thousand values: the first twelve count. Fewer than twelve: the arc stays as it was made.
    const auto arc = ArcAt<double>({1, 2, 3}, 2, 0, 1);
    const auto arcNode = Make<CircleArcNode<double>>(arc);
    ASSERT_TRUE(trip.Save(*arcNode));
    const std::vector<double> stored = StoredValues(trip.Stored("world"), "Double", "arc");
    ASSERT_EQ(stored.size(), 12u);
    std::string extra;
    // With the twelve stored values, 988 more make a thousand. They are so large that the arc
    // would be visibly wrong if one of them were used.
    for (int i = 0; i < 988; ++i)
        extra += " 1e308";
    {
        std::smatch match;
        const std::string world = trip.Stored("world");
        ASSERT_TRUE(std::regex_search(world, match, std::regex("\"arc\">([^<]*)<")));
        const std::string values = match[1].str();
        trip.Tamper("world", values, values + extra);
        const auto longer = trip.Load<CircleArcNode<double>>();
        ASSERT_TRUE(longer);
        EXPECT_TRUE(Near(longer->ModelAs<CircleArc<double>>()->Center(), arc->Center()));
        // Cuts off the last of the original numbers, which leaves eleven, one too few. The arc
        // then keeps the centre and radius of a newly made one instead of a part of the stored
        // values.
        trip.Tamper("world", values + extra, values.substr(0, values.rfind(' ')));
        const auto shorter = trip.Load<CircleArcNode<double>>();
        ASSERT_TRUE(shorter);
        EXPECT_EQ(shorter->ModelAs<CircleArc<double>>()->Geometry().center, CircleArc<double>().Geometry().center);
        EXPECT_EQ(shorter->ModelAs<CircleArc<double>>()->Radius(), CircleArc<double>().Radius());
    }

    // An arc of a kind that does not exist fails; one that is filled though open loads open and unfilled, and says so.
    ASSERT_TRUE(trip.Save(*arcNode));
    const std::string world = trip.Stored("world");
    // Both properties must be in the text exactly like this, or the replacements below would have
    // nothing to replace.
    ASSERT_THAT(world, HasSubstr("\"ArcType\">0<"));
    ASSERT_THAT(world, HasSubstr("\"Fillable\">0<"));
    trip.Tamper("world", "\"ArcType\">0<", "\"ArcType\">7<");
    EXPECT_FALSE(trip.Load<CircleArcNode<double>>());
    // Saved again to undo the changed arc type, so that only the fill flag differs from a proper
    // arc.
    ASSERT_TRUE(trip.Save(*arcNode));
    trip.Tamper("world", "\"Fillable\">0<", "\"Fillable\">1<");
    {
        const CapturedReports reports;
        const auto open = trip.Load<CircleArcNode<double>>();
        ASSERT_TRUE(open);
        EXPECT_FALSE(open->ModelAs<CircleArc<double>>()->Fillable());
        // Exactly one message: the load goes on, but it must not drop the fill flag silently.
        EXPECT_THAT(reports.Errors(), ElementsAre(HasSubstr("Cannot fill opened circular arc.")));
    }

    // A direction without length, and one that is missing, leave the new model's.
    const auto rayNode = Make<RayNode<float>>(Make<Ray<float>>(vec3f(1, 2, 3), vec3f(0, 0, 5)));
    // The first pair sets the length of the direction to zero. The second renames the property, so
    // that the load finds no direction at all.
    for (const auto& [from, to] :
         {std::pair{"\"Direction\">0 0 5<", "\"Direction\">0 0 0<"}, std::pair{"\"Direction\"", "\"Heading\""}}) {
        ASSERT_TRUE(trip.Save(*rayNode));
        trip.Tamper("world", from, to);
        const auto loaded = trip.Load<RayNode<float>>();
        ASSERT_TRUE(loaded) << to;
        EXPECT_EQ(loaded->ModelAs<Ray<float>>()->Direction(), Ray<float>().Direction()) << to;
        // The origin still comes from the store, so only the direction was replaced and not the
        // whole ray.
        EXPECT_EQ(loaded->ModelAs<Ray<float>>()->Origin(), vec3f(1, 2, 3)) << to;
    }
}

TEST(StoredShapes, AListThatLinksItselfLosesThatLink) {
    RoundTrip trip(Road::Package);
    // A list within a list, so that entry 1 of the outer one is stored as a link to another list
    // that can be redirected.
    const auto inner = Make<ListOfCurves<float>>();
    inner->Add(Make<Circle<float>>());
    const auto outer = Make<ListOfCurves<float>>();
    outer->Add(Make<LineSegment<float>>());
    outer->Add(inner);
    ASSERT_TRUE(trip.Save(*outer));

    std::smatch link;
    const std::string stored = trip.Stored("curve");
    // The target has two parts with a dot between them. The group keeps the first, and without the
    // second the link no longer leads to the inner list but back to the one that contains it.
    ASSERT_TRUE(
        std::regex_search(stored, link, std::regex("<Link name=\"1\" target=\"(store://0x[0-9a-f]+)\\.0x[0-9a-f]+\"")));
    trip.Tamper("curve", link[0].str(), "<Link name=\"1\" target=\"" + link[1].str() + "\"");

    const auto loaded = trip.Load<ListOfCurves<float>>();
    ASSERT_TRUE(loaded);
    // The link to itself is left out, which ends what would be an endless descent, and the segment
    // before it is kept.
    ASSERT_EQ(loaded->Count(), 1);
    EXPECT_TRUE(InterfaceCast<LineSegment<float>>((*loaded)[0]));
}

TEST(StoredShapes, AForgedPointCountFailsTheLoadFromAnArchive) {
    RoundTrip trip(Road::Archive);
    // Three is the true number of points and serves as the control. The others are one too many, a
    // negative count and 1073741824, and the points actually written are the same nine floats each
    // time.
    for (const int count : {3, -1, 4, 1 << 30}) {
        // A polyline link as its serializers would write it, but for the count.
        ASSERT_TRUE(trip.Write([&](Record& record) {
            KString id(L"Polyline<float>"), resource(L"0x1");
            std::array<float, 2> interval{0, 1};
            std::array<float, 9> points{0, 0, 0, 1, 0, 0, 1, 1, 0};
            // An archive holds values by position and without names that could be searched, so the
            // order of these calls is the format itself. Moving one would make the load fail for
            // another reason than the count.
            record.Exchange("ObjectSaved", true);
            record.Value(GeneralSerializer::kInterfaceID, id);
            record.Value(GeneralSerializer::kResourceID, resource);
            record.Exchange("Sampling", 64);
            record.Value("Interval", interval);
            record.Exchange("IsClosed", false);
            record.Exchange("Count", count);
            record.Value("PointList", points);
            record.Exchange("Fillable", false);
        }));
        const auto loaded = trip.Load<Polyline<float>>();
        // A polyline of three points may come back only for the true count. For the others, no
        // object and an object with a different number of points both pass.
        EXPECT_EQ(loaded && loaded->PointCount() == 3, count == 3) << count;
    }
}

TEST(StoredShapes, AForgedPointCountFailsTheLoad) {
    RoundTrip trip(Road::Package);
    // The last entry renames the property, so a missing count is covered too. The large one asks
    // for 2^30 points, which at 12 bytes each would be 12 GiB, while the text holds nine numbers.
    for (const std::string forged : {"Count\">-1", "Count\">4", "Count\">1073741824", "Other\">3"}) {
        ASSERT_TRUE(trip.Save(*Make<Polyline<float>>(ListOfPoints3D<float>{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}})));
        // Confirms that the text holds three points, so that the changed count alone contradicts
        // it.
        EXPECT_THAT(trip.Stored("curve"), HasSubstr("\"PointList\">0 0 0 1 0 0 1 1 0<"));
        trip.Tamper("curve", "Count\">3", forged);
        EXPECT_FALSE(trip.Load<APrimitive>()) << forged;
    }
}

TEST(StoredShapes, ACircleIsTheFirstSevenOfItsDoubles) {
    RoundTrip trip(Road::Package);
    ASSERT_TRUE(trip.Save(*Make<Circle<float>>(vec3f(1, 2, 3), 4.f, vec3f(0, 0, 1))));
    // Radius -5, centre, a normal of length 2 and two numbers too many. Loading makes the radius 5
    // and the normal (0, 0, 1), and ignores both nines.
    trip.Tamper("curve", "<Double name=\"value\">4 1 2 3 0 0 1<", "<Double name=\"value\">-5 1 2 3 0 0 2 9 9<");
    const auto loaded = trip.Load<Circle<float>>();
    EXPECT_EQ(loaded->Radius(), 5);
    EXPECT_EQ(loaded->Normal(), vec3f(0, 0, 1));

    // Nothing is saved in between, so every change starts from the text that the one before left
    // behind, and the order of these steps matters.
    trip.Tamper("curve", " 0 0 2 9 9<", " 0 0 1e-7<");
    EXPECT_EQ(trip.Load<Circle<float>>()->Normal(), Circle<float>().Normal()) << "a normal without length";

    // Now only -5 1 2 3 remain, four of the seven numbers. That is too few to use any, so the
    // radius is that of a new circle and not 5.
    trip.Tamper("curve", " 0 0 1e-7<", "<");
    EXPECT_EQ(trip.Load<Circle<float>>()->Radius(), Circle<float>().Radius());
}

} // namespace
