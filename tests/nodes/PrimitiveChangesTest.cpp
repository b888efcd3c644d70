/*
 * Drives render nodes for curves, points, surfaces and arrow heads through changes of model,
 * matrix, effect and style, and compares pixels, world boxes and meshes with the expected result.
 * Many cases go through an object manager: a packet is filled for a node, queued by ChangeNode and
 * takes effect when SyncChanges runs, after which the world is drawn. Other cases call setters and
 * realize the node directly, to see which items and meshes are kept and which are rebuilt. The
 * manager and its world last for a whole test, so the steps of a test build on one another.
 */
#include <qel/nodes/arrows/ArrowHead2DNode.h>
#include <qel/nodes/curves/LinearNodes.h>
#include <qel/nodes/points/PointNodes.h>
#include <qel/nodes/surfaces/ASurfaceNode.h>
#include <qel/platform/devices/buffers/BufferViews.h>
#include <qel/platform/devices/buffers/FormatCache.h>
#include <qel/platform/devices/effects/EffectCache.h>
#include <qel/platform/devices/effects/stock/StockEffectNames.h>
#include <qel/platform/devices/meshes/CoherentSplitMesh.h>
#include <qel/platform/objects/math/BoxOf.h>
#include <qel/platform/objects/models/IBufferBuilder.h>
#include <qel/platform/objects/models/surfaces/Sphere.h>
#include <qel/toolkit/changes/StandardObjectManager.h>
#include <support/Geometry.h>
#include <support/Meshes.h>
#include <support/Pictures.h>
#include <support/Realized.h>
#include <support/WorldTest.h>

#include <array>
#include <set>

namespace QEL::Testing {
namespace {

using namespace Graphics;
using testing::ElementsAre;

/// The centre of a pixel of the default view.
template <class T = float>
vec3<T> At(int x, int y) {
    // At(3, 3) is (3.5, 3.5, 0). The half puts a point or line in the middle of a pixel and not on
    // a corner shared by four.
    return {x + T(0.5), y + T(0.5), 0};
}

// The ends lie at x = -9.5 and 10.5, so a row is 20 units long and shows as 20 pixels, give or
// take one at an end.
AutoPtr<LineSegment<float>> Row(int y) {
    return Make<LineSegment<float>>(At(-10, y), At(10, y));
}

/// A surface that samples itself as separate triangles, three vertices each, and writes no indices.
class TriangleSoup : public Prototype<TriangleSoup, Surface<float>, "TriangleSoup"> {
public:
    explicit TriangleSoup(std::vector<vec3f> corners) : Prototype({2, 2}, {2, 2}), mCorners(std::move(corners)) {}

    SBox3 BoundingBox() const override { return BoxOf(std::span<const vec3f>(mCorners)); }
    vec3d GeometryOffset() const override { return {}; }

    // The origin is taken off in double precision and the difference narrowed afterwards. Corners
    // go out in the order given, so vertices 3n to 3n + 2 form triangle n.
    bool SamplePoints(IVertexBufferBuilder& vertices, IIndexBufferBuilder&, const ListOfInts&,
                      const APrimitiveContext& context) const override {
        for (const vec3f& corner : mCorners)
            vertices.AddPosition(vec3f(vec3d(corner) - context.Origin()));
        return true;
    }

private:
    void Tessellate(SurfaceMesher&, const SampleRange&, const SampleRange&) const override {}

    std::vector<vec3f> mCorners;
};

class PrimitiveChanges : public WorldTest {
public:
    // Draws one frame at once, so later changes meet a node that has already been drawn and filed
    // by its first box.
    void Show(ARenderNode& node) {
        mManager.AddNode(&node);
        Sync();
    }

    /// Hands in a packet. A frame is drawn before it is applied.
    template <class Packet, class Fill>
    void Change(ARenderNode& node, ChangeFlags flags, const Fill& fill) {
        const auto packet = PacketOf(node, flags);
        // The cast is to a reference, so a node whose packet is of another type throws
        // std::bad_cast here.
        fill(dynamic_cast<Packet&>(*packet));
        mManager.ChangeNode(packet);
        Draw(*mManager.World());
    }

    PixelImage Sync() {
        mManager.SyncChanges();
        return Draw(*mManager.World());
    }

    // A new instance at each call, so a test can tell by pointer which effect an item holds.
    AutoPtr<EffectInstance> Lit() const { return NewEffectInstance(&Device(), StockEffectNames::BasicMaterial()); }

    StandardObjectManager mManager{BSPWorldOf()};
};

TEST_F(PrimitiveChanges, ACurveTakesModelEffectMatrixAndPlanes) {
    using Packet = CurveChangePacket<float>;
    const auto node = Make<LineSegmentNode<float>>(Row(200));
    Show(*node);

    Change<Packet>(*node, ChangeFlags::Model, [](Packet& packet) { packet.NewMathModel(Row(1).Get()); });
    Change<Packet>(*node, ChangeFlags::Model, [](Packet& packet) { packet.NewMathModel(Row(5).Get()); });
    // This packet holds a model too, but its flags name the effect alone. The flags decide what is
    // taken over, so row 9 is ignored and the curve stays on row 5, the last model asked for under
    // the Model flag.
    Change<Packet>(*node, ChangeFlags::ModelEffect, [&](Packet& packet) {
        packet.NewEffect(Solid(kRed).Get());
        packet.NewMathModel(Row(9).Get());
    });
    // The three packets handed in for one node are merged into one pending packet.
    EXPECT_EQ(mManager.ChangePacketCount(), 1);
    EXPECT_NEAR(CountPixels(Sync(), kRed), 20, 1);
    EXPECT_THAT(ColorAt(At(0, 5)), IsColor(kRed));
    EXPECT_TRUE(Near(node->WorldBox(), {At<double>(-10, 5), At<double>(10, 5)}));

    // Row 5 lies at y = 5.5, and 5.5 - 12 = -6.5 is At(x, -7). The plane keeps the side where x is
    // positive, so x = 4 is drawn and x = -4 is cut, while the box keeps its full length.
    Change<Packet>(*node, ChangeFlags::Matrix | ChangeFlags::ClippingPlanes, [](Packet& packet) {
        packet.NewMatrix(MovedBy({0, -12, 0}).Get());
        packet.NewClippingPlanes(new XPlaneSet<float>{{1, 0, 0, 0}});
    });
    Sync();
    EXPECT_THAT(ColorAt(At(4, -7)), IsColor(kRed));
    EXPECT_THAT(ColorAt(At(-4, -7)), IsColor(kBlack));
    EXPECT_TRUE(Near(node->WorldBox(), {At<double>(-10, -7), At<double>(10, -7)}));

    // The same origin, so the same matrix, but another box.
    Change<Packet>(*node, ChangeFlags::Model,
                   [](Packet& packet) { packet.NewMathModel(Make<LineSegment<float>>(At(-10, 5), At(20, 5)).Get()); });
    Sync();
    EXPECT_THAT(ColorAt(At(15, -7)), IsColor(kRed));
    EXPECT_TRUE(Near(node->WorldBox(), {At<double>(-10, -7), At<double>(20, -7)}));

    // The flag announces a new model and the packet holds none, so the node ends up without a
    // model.
    Change<Packet>(*node, ChangeFlags::Model, [](Packet&) {});
    EXPECT_EQ(CountPixels(Sync(), kRed), 0);
    EXPECT_TRUE(node->WorldBox().IsEmpty());
}

// Taken out and put back in one batch, the node never leaves: the model and effect asked for meanwhile are the ones
// it shows, not none.
TEST_F(PrimitiveChanges, ACurveTakenOutAndPutBackInOneBatchTakesWhatWasAskedMeanwhile) {
    using Packet = CurveChangePacket<float>;
    // Starts on row 200 without an effect, so red pixels on row 5 can come from the packet alone.
    const auto node = Make<LineSegmentNode<float>>(Row(200));
    Show(*node);

    mManager.RemoveNode(node);
    Change<Packet>(*node, ChangeFlags::Model | ChangeFlags::ModelEffect, [&](Packet& packet) {
        packet.NewMathModel(Row(5).Get());
        packet.NewEffect(Solid(kRed).Get());
    });
    mManager.AddNode(node);
    EXPECT_NEAR(CountPixels(Sync(), kRed), 20, 1);
    EXPECT_TRUE(Near(node->WorldBox(), {At<double>(-10, 5), At<double>(10, 5)}));
}

TEST_F(PrimitiveChanges, APointTakesModelEffectStyleAndMatrix) {
    using Packet = PointChangePacket<double>;
    const auto node = Make<PointNode<double>>(Make<Point<double>>(At<double>(3, 3)));
    node->EffectInst(Solid(kWhite).Get());
    Show(*node);
    EXPECT_THAT(ColorAt(At(3, 3)), IsColor(kWhite));
    EXPECT_EQ(Realized(Context(), *node).Mesh().VertexBuffer()->Name(), "Unit.Point.VB"_id);

    // This packet puts the point at x = 300.5 and the next shifts it by -305 to -4.5, which is
    // At(-5, 2). Their flags differ, and both must hold after the one sync.
    Change<Packet>(*node, ChangeFlags::Model | ChangeFlags::ModelEffect | ChangeFlags::ModelStyle, [&](Packet& packet) {
        packet.NewMathModel(Make<Point<double>>(At<double>(300, 2)).Get());
        packet.NewColorEffect(Solid(kGreen).Get());
        packet.NewPointStyle(Make<PointStyle>(PointStyle::EType::PointsWithCircles).Get());
    });
    Change<Packet>(*node, ChangeFlags::Matrix, [](Packet& packet) { packet.NewMatrix(MovedBy({-305, 0, 0}).Get()); });

    EXPECT_GT(CountPixels(Sync(), kGreen), 50);
    EXPECT_THAT(ColorAt(At(-5, 2)), IsColor(kGreen));
    EXPECT_THAT(ColorAt(At(-5, 12)), IsColor(kGreen)) << "the ring";
    // The circle is a matter of style and adds nothing to the box, which stays a single point.
    EXPECT_TRUE(Near(node->WorldBox(), {At<double>(-5, 2), At<double>(-5, 2)}));
}

TEST_F(PrimitiveChanges, PointsMovedInTheirModelAreDrawnThereAfterAPacket) {
    const auto point = Make<PointNode<double>>(Make<Point<double>>(At<double>(3, 3)));
    const auto points = Make<PointArray<double>>(ListOfPoints3D<double>{At<double>(-20, -20), At<double>(-10, -20)});
    const auto array = Make<PointArrayNode<double>>(points);
    point->EffectInst(Solid(kWhite).Get());
    array->EffectInst(Solid(kGreen).Get());
    point->WorldMatrix(MovedBy({0, 1, 0}).Get());
    Show(*point);
    Show(*array);

    // Both models are edited in place. The packets below have no field filled in by the test;
    // handing them in is what makes the world take up the new positions and boxes.
    point->Position(At(-5, 8));
    points->Points() = {At<double>(10, -15), At<double>(20, -15)};
    mManager.ChangeNode(point->NewChangePacket());
    mManager.ChangeNode(array->NewChangePacket());
    const PixelImage picture = Sync();
    EXPECT_EQ(CountPixels(picture, kWhite), 1);
    EXPECT_THAT(ColorAt(At(-5, 9)), IsColor(kWhite));
    EXPECT_EQ(CountPixels(picture, kGreen), 2);
    EXPECT_THAT(ColorAt(At(10, -15)), IsColor(kGreen));
    EXPECT_THAT(ColorAt(At(20, -15)), IsColor(kGreen));
    EXPECT_TRUE(Near(point->WorldBox(), {At<double>(-5, 9), At<double>(-5, 9)}));
    // The world hears of the new boxes too.
    EXPECT_TRUE(Near(mManager.World()->WorldBox(0), {At<double>(-5, -15), At<double>(20, 9)}));
}

// The matrix carries the origin that the model had when the matrix was formed; a model moved in place and handed
// in again moves from there.
TEST_F(PrimitiveChanges, ASolidMovedInItsModelIsDrawnThereAfterAPacket) {
    using Packet = SurfaceChangePacket<double>;
    const auto ball = Make<Sphere<double>>(At<double>(-20, -20), 4);
    const auto node = Make<ASurfaceNode<double>>(ball.Get());
    node->EffectInst(Solid(kRed).Get());
    node->WorldMatrix(MovedBy({0, 1, 0}).Get());
    Show(*node);
    EXPECT_THAT(ColorAt(At(-20, -19)), IsColor(kRed));

    // Centre (20.5, 10.5) plus the matrix's 1 in y gives (20.5, 11.5), so with radius 5 the box
    // runs from 15.5 to 25.5 in x and from 6.5 to 16.5 in y.
    ball->Center(At<double>(20, 10));
    ball->Radius(5);
    // The node already holds this very model, so an unchanged pointer must not be taken for an
    // unchanged model.
    Change<Packet>(*node, ChangeFlags::Model, [&](Packet& packet) { packet.NewMathModel(ball.Get()); });
    const PixelImage picture = Sync();
    EXPECT_NEAR(CountPixels(picture, kRed), kPi<double> * 5 * 5, 12);
    EXPECT_THAT(ColorAt(At(20, 11)), IsColor(kRed));
    EXPECT_THAT(ColorAt(At(-20, -19)), IsColor(kBlack));
    EXPECT_TRUE(Near(node->WorldBox(), {At<double>(15, 6) - vec3d(0, 0, 5), At<double>(25, 16) + vec3d(0, 0, 5)}));
}

TEST_F(PrimitiveChanges, PointItemsFollowAReplacedMatrix) {
    const auto points = Make<PointArray<double>>(ListOfPoints3D<double>{{1000, 0, 0}, {1002, 4, 0}});
    const auto node = Make<PointArrayNode<double>>(points);
    node->Style(Make<PointStyle>(PointStyle::EType::PointsWithCircles).Get());

    const Realized first(Context(), *node);
    // Item 0 holds the circles, 31 primitives for each of the two points, and item 1 the points
    // themselves.
    EXPECT_EQ(first.Mesh(0).PrimitiveCount(), 2 * 31);
    // Vertices are relative to the first point: 1002 - 1000 = 2. The matrix carries the 1000,
    // which keeps the float vertices small.
    EXPECT_THAT(PositionsOf(first.Mesh(1)), ElementsAre(vec3f(0, 0, 0), vec3f(2, 4, 0)));

    node->WorldMatrix(MovedBy({0, 0, 3}).Get());
    const Realized moved(Context(), *node);
    // A new matrix reuses the item. Its vertices stay as they were, and the world positions follow
    // from the matrix, with z raised to 3.
    EXPECT_EQ(&moved.Item(1), &first.Item(1));
    EXPECT_THAT(moved.WorldPositions(1), ElementsAre(vec3d(1000, 0, 3), vec3d(1002, 4, 3)));
    EXPECT_TRUE(Near(node->WorldBox(), {{1000, 0, 3}, {1002, 4, 3}}));
}

TEST_F(PrimitiveChanges, APointSurvivesAWrongOrBrokenModel) {
    const auto node = Make<PointNode<float>>();
    node->WorldMatrix(MovedBy({0, 0, 3}).Get());

    // A line segment is the wrong kind of model for a point node and counts as none, so the box is
    // empty.
    node->Model(Row(1).Get());
    EXPECT_TRUE(node->WorldBox().IsEmpty());
    node->Model(Make<Point<float>>(vec3f(std::numeric_limits<float>::quiet_NaN(), 0, 0)).Get());
    EXPECT_EQ(Realized(Context(), *node).ItemCount(), 0);

    // A good model is taken up as usual after the two bad ones. The matrix set at the start still
    // applies and lifts z to 3.
    node->Model(Make<Point<float>>(vec3f(1, 2, 0)).Get());
    EXPECT_TRUE(Near(node->WorldBox(), {{1, 2, 3}, {1, 2, 3}}));
}

TEST_F(PrimitiveChanges, APointArrayLeavesOutPointsThatAreNotFiniteWhereverTheyStand) {
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInfinity = std::numeric_limits<float>::infinity();
    const ListOfPoints3D<float> points{At(3, 4), {kNaN, 0, 0}, At(20, 9), {0, kInfinity, 0}};

    // The first place matters because vertices are stored relative to an origin. A NaN or an
    // infinity taken as that origin would spoil the differences for the good points too.
    for (std::size_t first = 0; first < points.size(); ++first) {
        ListOfPoints3D<float> turned = points;
        // With first = 1 the order becomes NaN, (20, 9), infinity, (3, 4), so over the loop each
        // of the four points stands in front once.
        std::ranges::rotate(turned, turned.begin() + std::ptrdiff_t(first));
        const auto node = Make<PointArrayNode<float>>(Make<PointArray<float>>(turned));
        node->EffectInst(Solid(kGreen).Get());

        const PixelImage picture = Draw(*ListWorldOf({node}));
        EXPECT_EQ(CountPixels(picture, kGreen), 2) << "first point " << first;
        EXPECT_THAT(ColorAt(At(3, 4)), IsColor(kGreen));
        EXPECT_THAT(ColorAt(At(20, 9)), IsColor(kGreen));
        EXPECT_TRUE(Near(node->WorldBox(), {At<double>(3, 4), At<double>(20, 9)})) << "first point " << first;
    }
}

TEST_F(PrimitiveChanges, AnArrowHeadFollowsEverySetter) {
    // Tip, direction, length 20 and width 10. For a tip at (7, 1) pointing along x the base lies
    // at x = 7 - 20 = -13, with corners at y = 1 + 5 and 1 - 5.
    const auto arrowAt = [](const vec3f& tip) { return Make<ArrowHead2D<float>>(tip, vec2f(1, 0), 20, 10); };
    const auto node = Make<ArrowHead2DNode<float>>(arrowAt({5, 0, 0}));
    EXPECT_EQ(Realized(Context(), *node).ItemCount(), 0) << "neither format nor effect";

    node->Model(arrowAt({7, 1, 0}).Get());
    node->EffectInst(Solid(kRed).Get());
    const Realized first(Context(), *node);
    ASSERT_EQ(first.ItemCount(), 2);
    EXPECT_THAT(first.WorldPositions(1),
                testing::UnorderedElementsAre(vec3d(7, 1, 0), vec3d(-13, 6, 0), vec3d(-13, -4, 0)));

    // Far away, the double twin keeps every vertex exact about its tip.
    const auto far = Make<ArrowHead2DNode<double>>(Make<ArrowHead2D<double>>(vec3d(7, 1e9 + 1, 0), vec2d(1, 0), 20, 10),
                                                   Solid(kRed).Get());
    // Near 1e9 neighbouring floats are 64 apart, so corners 5 to either side of the axis would
    // fall together if stored as absolute floats.
    EXPECT_THAT(PositionsOf(Realized(Context(), *far).Mesh(1)),
                testing::UnorderedElementsAre(vec3f(0, 0, 0), vec3f(-20, 5, 0), vec3f(-20, -5, 0)));

    // Turned over, to face the camera.
    node->WorldMatrix(Make<SharedMatrix>(mat4f::Rotation(1, kPi<float>)).Get());
    node->EffectInst(Solid(kBlue).Get());
    // Neither the new matrix nor the new effect rebuilds the item; the effect is exchanged within
    // it.
    EXPECT_EQ(&Realized(Context(), *node).Item(), &first.Item());
    // The half turn about y sends x to -x, so the head spans x = -7 to 13. Its area is 20 * 10 / 2
    // = 100 pixels, and the tolerance leaves room for the edges.
    EXPECT_NEAR(CountPixels(Draw(*ListWorldOf({node})), kBlue), 110, 20);
    EXPECT_THAT(ColorAt(At(10, 3)), IsColor(kBlue));

    // A new format does rebuild the mesh. Texture coordinates are asked for too, but the mesh
    // comes out with position and normal alone, and its item must hold the effect set earlier.
    node->VertexFormat(AcquireFormat(EVertexFormat::PositionNormalTexCoord));
    const Realized rebuilt(Context(), *node);
    EXPECT_EQ(rebuilt.Mesh(1).VertexFormat()->Channels(), EVertexFormat::PositionNormal);
    EXPECT_EQ(rebuilt.Item(1).EffectInst(), node->EffectInst());
}

// An arrow head has no packet of its own: a host gives it a model by its setter, which acts at once, and then hands in
// the node's plain packet with the box's flags. Among a grid of points the tree has split, so the cell that filed the
// arrow by its old box lies away from the new one.
TEST_F(PrimitiveChanges, AnArrowHeadGivenAModelBySetterIsFiledAnewByItsPlainPacket) {
    for (const bool sameModel : {false, true}) {
        SCOPED_TRACE(sameModel ? "its own model, moved" : "a new model");
        // The world outlives the loop body, so what the first round added has to go before the
        // second.
        mManager.World()->Clear();
        for (int x = -3; x <= 3; ++x)
            for (int y = -3; y <= 3; ++y) {
                const auto point = Make<PointNode<float>>(Make<Point<float>>(At(9 * x, 9 * y)));
                point->EffectInst(Solid(kGreen).Get());
                mManager.AddNode(point.Get());
            }
        // Turned over to face the camera: a tip at x = 30 lies at x = -30.
        const auto model = Make<ArrowHead2D<float>>(vec3f(30, -20, 0), vec2f(1, 0), 20, 10);
        const auto arrow = Make<ArrowHead2DNode<float>>(model, Solid(kRed).Get());
        arrow->WorldMatrix(Make<SharedMatrix>(mat4f::Rotation(1, kPi<float>)).Get());
        mManager.AddNode(arrow.Get());
        Sync();
        EXPECT_THAT(ColorAt(At(-15, -20)), IsColor(kRed));

        // The turn maps this tip to x = 10 and the base from x = -30 to x = 30, so (25, 20) lies
        // in the wide end of the new place and (-15, -20) in the old one.
        const vec3f tip(-10, 20, 0);
        if (sameModel) model->Position(tip);
        arrow->Model(sameModel ? model.Get() : Make<ArrowHead2D<float>>(tip, vec2f(1, 0), 20, 10).Get());
        const auto packet = arrow->NewChangePacket();
        // The packet carries no values, since the setter has already put them in the node. Its
        // flags say that the box has to be looked at again.
        packet->SetFlags(ChangeFlags::Geometry);
        mManager.ChangeNode(packet);
        Sync();
        EXPECT_THAT(ColorAt(At(25, 20)), IsColor(kRed));
        EXPECT_THAT(ColorAt(At(-15, -20)), IsColor(kBlack));
        EXPECT_TRUE(mManager.World()->WorldBox(0).Contains(arrow->WorldBox()));
    }
}

TEST_F(PrimitiveChanges, ANewEffectKeepsTheMeshAndGainsTheModelsOwnNormals) {
    using Packet = SurfaceChangePacket<float>;
    const auto dome = Make<Sphere<float>>(vec3f(), 5);
    dome->IntervalV().Set(0.25f, 0.5f);
    const auto node = Make<ASurfaceNode<float>>(dome.Get());

    // Held by a reference of its own, because the Realized it comes from is gone after this
    // statement.
    const AutoPtr mesh = &Realized(Context(), *node).Mesh();
    EXPECT_EQ(mesh->VertexFormat()->Channels(), EVertexFormat::Position);

    // The node was never added to the manager's world, yet its packet is applied at the sync all
    // the same.
    Change<Packet>(*node, ChangeFlags::ModelEffect, [&](Packet& packet) { packet.NewEffect(Lit().Get()); });
    Sync();
    EXPECT_EQ(&Realized(Context(), *node).Mesh(), mesh.Get());

    // Normals derived from the triangles would lean at the rims.
    const ChannelReader<vec3f> normals(mesh->VertexBuffer(), EVertexFieldUsage::Normal);
    const std::vector<vec3f> positions = PositionsOf(*mesh);
    ASSERT_EQ(normals.Size(), int(positions.size()));
    // On a sphere of radius 5 about the origin the true normal is the position divided by 5: at
    // (0, 3, 4) it is (0, 0.6, 0.8).
    for (int i = 0; i < normals.Size(); ++i)
        ASSERT_TRUE(Near(normals[i], positions[i] / 5));

    // A model that was edited in place no longer fits the indices, so its normals come from the mesh.
    const auto edited = Make<ASurfaceNode<float>>(dome.Get());
    const int vertexCount = Realized(Context(), *edited).Mesh().VertexCount();
    // The sampling changes after the mesh was made and no model is handed in, so the mesh keeps
    // its old vertex count. Normals sampled from the model now would not match those vertices one
    // to one.
    dome->SamplingCountU(5);
    edited->EffectInst(Lit().Get());
    const Realized kept(Context(), *edited);
    EXPECT_EQ(kept.Mesh().VertexCount(), vertexCount);
    EXPECT_TRUE(kept.Mesh().VertexFormat()->HasField(EVertexFieldUsage::Normal));

    const auto line = Make<LineSegmentNode<float>>(Row(0));
    // The override belongs to the context: the mesh gains the colours it needs, while the line's
    // own effect stays null. It is not taken off again, so this part has to stand last.
    Context().OverrideEffect(NewEffectInstance(&Device(), StockEffectNames::SymbolSet()).Get());
    EXPECT_TRUE(Realized(Context(), *line).Mesh().VertexFormat()->HasField(EVertexFieldUsage::Color));
    EXPECT_EQ(line->EffectInst(), nullptr);
}

TEST_F(PrimitiveChanges, AWireStyleLastsOnlyWhileItIsAttached) {
    using Packet = SurfaceChangePacket<double>;
    const auto node = Make<ASurfaceNode<double>>(Make<Sphere<double>>(vec3d(0, 0, 30), 25).Get());
    Show(*node);

    // Puts a style on, or takes it off when given null, and returns the primitive type of the
    // resulting mesh. Once Sync has drawn a frame, the node must no longer report a changed style.
    const auto typeUnder = [&](const AutoPtr<SurfaceStyle>& style) {
        Change<Packet>(*node, ChangeFlags::ModelStyle, [&](Packet& packet) { packet.NewSurfaceStyle(style.Get()); });
        Sync();
        EXPECT_FALSE(node->StyleChanged());
        return Realized(Context(), *node).Mesh().PrimitiveType();
    };

    EXPECT_EQ(typeUnder(Make<SurfaceStyle>(ESurfaceView::Wire, Solid(kRed).Get())), EPrimitiveType::LineList);
    EXPECT_GT(CountPixels(Picture(), kRed), 100);
    // The red came from the style's effect and goes with the style; the node has no effect of its
    // own and shows white.
    EXPECT_EQ(typeUnder(nullptr), EPrimitiveType::TriangleList);
    EXPECT_NEAR(CountPixels(Picture(), kWhite), kPi<double> * 25 * 25, 100);
    // With a shaded view beside the wire one the mesh is a triangle list, though Tessellate called
    // with the same pair of views gives lines, as in the next test.
    EXPECT_EQ(typeUnder(Make<SurfaceStyle>(ESurfaceView::Wire | ESurfaceView::ShadedWithNormals)),
              EPrimitiveType::TriangleList);
}

TEST_F(PrimitiveChanges, AStyleTessellatesByItsFirstViewAndTheNodeKeepsTheResult) {
    using enum ESurfaceView;
    const auto node = Make<ASurfaceNode<float>>(Make<Sphere<float>>(vec3f(1, 2, 3), 2).Get());
    const int triangles = Realized(Context(), *node).Mesh().PrimitiveCount();
    const auto tessellate = [&](ESurfaceView view) {
        // The style is a temporary that is gone after this statement, so what Realized reads later
        // must be held by the node.
        SurfaceStyle(view).Tessellate(Context(), *StateAt(Context(), {node}), *node, 1);
        return node->RealizedVertexCountOfLOD(kFinestLOD);
    };

    EXPECT_EQ(tessellate(None), 0);

    tessellate(Wire | ShadedWithNormals);
    const Realized wire(Context(), *node);
    EXPECT_EQ(wire.Mesh().PrimitiveType(), EPrimitiveType::LineList);
    // Three lines for each triangle, so a side shared by two triangles is there twice.
    EXPECT_EQ(wire.Mesh().PrimitiveCount(), 3 * triangles);
    EXPECT_NEAR(Distance(wire.WorldPositions().at(7), vec3d(1, 2, 3)), 2, 1e-5);

    tessellate(Shaded | ShadedWithNormals);
    const Realized shaded(Context(), *node);
    EXPECT_EQ(shaded.Mesh().VertexFormat()->Channels(), EVertexFormat::Position);

    // Later visits meet a plain buffer, and then a split mesh.
    const auto split = Make<CoherentSplitMesh>(EPrimitiveType::TriangleList, *shaded.Mesh().VertexBuffer(),
                                               shaded.Mesh().IndexBuffer(), 60);
    // The cast gives both elements the same type, without which the braced list has no type to
    // deduce. The split mesh was built while the buffer held positions only, so its normals must
    // have been added since.
    for (IRenderGeom* geometry : {shaded.Item().RenderGeometry(), static_cast<IRenderGeom*>(split.Get())}) {
        shaded.Item().RenderGeometry(geometry);
        node->EffectInst(Lit().Get());
        EXPECT_EQ(Realized(Context(), *node).Item().EffectInst(), node->EffectInst());
        EXPECT_TRUE(geometry->VertexFormat()->HasField(EVertexFieldUsage::Normal));
    }
}

TEST_F(PrimitiveChanges, AWireViewGoesRoundEveryTriangleOfASamplingWithoutIndices) {
    EXPECT_EQ(Make<SurfaceStyle>()->mThirdInteger, 4);

    // The two halves of a square, and a triangle apart.
    const std::vector<vec3f> corners = {At(-24, -24), At(8, -24), At(8, 8),   At(-24, -24), At(8, 8),
                                        At(-24, 8),   At(14, 12), At(28, 12), At(14, 26)};
    const auto node = Make<ASurfaceNode<float>>(Make<TriangleSoup>(corners).Get());
    node->EffectInst(Solid(kRed).Get());
    EXPECT_EQ(Realized(Context(), *node).Mesh().PrimitiveType(), EPrimitiveType::TriangleList);
    SurfaceStyle(ESurfaceView::Wire).Tessellate(Context(), *StateAt(Context(), {node}), *node, 1);

    using Side = std::pair<std::array<float, 3>, std::array<float, 3>>;
    // Orders the two ends, so a side compares equal whichever way it was drawn. Floats are
    // compared exactly, which works because the coordinates are multiples of a half and the
    // surface has no offset.
    const auto sideOf = [](const vec3f& a, const vec3f& b) {
        const std::array<float, 3> p{a.x, a.y, a.z}, q{b.x, b.y, b.z};
        return p < q ? Side(p, q) : Side(q, p);
    };
    // Multisets, because the square's diagonal belongs to two triangles and must be drawn twice; a
    // set would not notice one of them missing.
    std::multiset<Side> expected, drawn;
    for (std::size_t i = 0; i < corners.size(); i += 3)
        for (int k = 0; k < 3; ++k)
            expected.insert(sideOf(corners[i + k], corners[i + (k + 1) % 3]));

    const Realized wire(Context(), *node);
    ASSERT_EQ(wire.Mesh().PrimitiveType(), EPrimitiveType::LineList);
    const std::vector<vec3f> ends = CornersOf(wire.Mesh());
    // Nine sides with two ends each make 18. The loop below reads the ends in pairs and relies on
    // this count.
    ASSERT_EQ(ends.size(), 2 * corners.size());
    for (std::size_t i = 0; i < ends.size(); i += 2)
        drawn.insert(sideOf(ends[i], ends[i + 1]));
    EXPECT_EQ(drawn, expected);

    wire.Item().Draw(Context(), true);
    const PixelImage picture = Picture();
    DumpPicture(picture, "SurfaceStyle.UnindexedWire");
    // The middle of a side is tested because its ends are shared with other sides and would be red
    // even if this one were missing.
    for (const auto& [a, b] : expected) {
        const vec3f middle{(a[0] + b[0]) / 2, (a[1] + b[1]) / 2, 0};
        EXPECT_THAT(ColorAt(middle), IsColor(kRed)) << middle.x << ", " << middle.y;
    }
    // One pixel inside the square and one inside the separate triangle: black shows that the
    // triangles are outlined, not filled.
    EXPECT_THAT(ColorAt(At(0, -12)), IsColor(kBlack));
    EXPECT_THAT(ColorAt(At(18, 18)), IsColor(kBlack));
}

} // namespace
} // namespace QEL::Testing
