/*
 * Tests the fragments that compose images and cameras: region copies between targets, a backing
 * store, a branch chooser and a mirrored camera. The copy tests paint a source with known colours,
 * run the cloned fragment and read single pixels around the expected edges. The branch tests feed
 * scripts into a fragment's inputs and use a shared log to see which of them ran. The camera tests
 * reflect a view in a plane and compare it with values worked out by hand or with a
 * single-precision run. Fragments keep their inputs between runs, and several tests rely on that.
 */
#include <qel/effects/compose/ComposeRegionFragment.h>
#include <qel/platform/devices/buffers/BufferViews.h>
#include <qel/platform/devices/images/Pixels.h>
#include <qel/platform/devices/meshes/CoherentSplitMesh.h>
#include <qel/platform/objects/models/curves/Polyline.h>
#include <qel/scripting/library/FragmentBuilder.h>
#include <support/Meshes.h>
#include <support/ScriptTest.h>

namespace QEL::Graphics {
namespace {

using namespace Testing;

/// The source is 32 pixels square: red at the top left, half-transparent green at the top right, and white below.
class CopyRegion : public ScriptTest {
public:
    // Member initialisers run before this body, so copy already exists when In() sets its source.
    // Painting needs the source as the device's target; afterwards the fixture's own targets are
    // put back and cleared to blue, so a pixel that a copy leaves alone reads blue.
    CopyRegion() {
        const auto source = Device().Targets().AcquireTarget(32, 32, EFormat::B8G8R8A8);
        Device().SetTarget(source.Get());
        Device().Clear(EClearFlags::Color, kWhite);
        Device().ClearRegion({0, 0}, {16, 16}, EClearFlags::Color, kRed);
        Device().ClearRegion({16, 0}, {32, 16}, EClearFlags::Color, {0, 1, 0, 0.5f});
        Device().SetTarget(ColorTarget(), DepthTarget());
        Clear(kBlue);
        In("srcTarget").AsObject(source);
    }

    AParameter& In(const char* name) const { return *copy->Input(InternA(name)); }
    // Sets only the two regions; whatever a test gave the other inputs stays in force for later
    // copies.
    bool Copy(const _Box2& from, const _Box2& to) {
        In("srcTargetRegion").AsBox2(from);
        In("destTargetRegion").AsBox2(to);
        return Run(copy);
    }

    const AutoPtr<AFragment> copy = CloneFragment("VE_CopyRegion"_id);
};

TEST_F(CopyRegion, CopiesStretchesAndBlends) {
    const RenderStates states = Device().CurrentStates();

    // A shift by -6 without scaling: the source's colour edge at 16 lands on 10, so pixel 9 is red
    // and pixel 10 is green, with its alpha of 0.5 copied and not blended. The region's maximum is
    // exclusive, so 17 is written and 18 is not.
    ASSERT_TRUE(Copy({8, 8, 24, 24}, {2, 2, 18, 18}));
    EXPECT_THAT(Pixel(1, 2), IsColor(kBlue));
    EXPECT_THAT(Pixel(9, 9), IsColor(kRed));
    EXPECT_THAT(Pixel(10, 9), IsColor({0, 1, 0, 0.5f}));
    EXPECT_THAT(Pixel(17, 17), IsColor(kWhite));
    EXPECT_THAT(Pixel(18, 17), IsColor(kBlue));

    // 16 source pixels spread over 40, a scale of 2.5, so the colour edge lands on 20 + (16 - 8) *
    // 2.5 = 40 both ways. Pixel (44, 36) is to the right of it and above it, hence green.
    ASSERT_TRUE(Copy({8, 8, 24, 24}, {20, 20, 60, 60}));
    EXPECT_THAT(Pixel(20, 20), IsColor(kRed));
    EXPECT_THAT(Pixel(44, 36), IsColor(kGreen));
    EXPECT_THAT(Pixel(59, 44), IsColor(kWhite));
    EXPECT_THAT(Pixel(60, 44), IsColor(kBlue));

    // Blending green at alpha 0.5 over the blue background gives (0, 0.5, 0.5). The alpha is
    // replaced by 1 before the comparison, so only the colour counts here.
    In("hasTransparency").AsBool(true);
    ASSERT_TRUE(Copy({16, 0, 32, 16}, {40, 0, 56, 16}));
    EXPECT_THAT(vec4f(Pixel(48, 8).XYZ(), 1), IsColor({0, 0.5f, 0.5f, 1}));

    EXPECT_EQ(copy->Output(0)->AsObject<ATarget>(), ColorTarget());
    // The states were recorded before the first copy, so this covers all three copies, the blended
    // one included.
    EXPECT_EQ(Device().CurrentStates(), states);
}

TEST_F(CopyRegion, AnOutlineConfinesTheCopy) {
    // Once an outline is asked for, the copy has to fail while the polygon is absent or has just
    // two points, which enclose no area.
    In("useBoundaryList").AsBool(true);
    EXPECT_FALSE(Copy({0, 0, 32, 32}, {0, 0, 64, 64}));

    In("ViewportPolygon").AsObject(Make<Polyline<float>>(ListOfPoints3D<float>{{0, 0, 0}, {32, 0, 0}}));
    EXPECT_FALSE(Copy({0, 0, 32, 32}, {0, 0, 64, 64}));

    // The outline is given in source pixels and scaled with the copy, here by 2, so its slanted
    // edge runs along x + y = 64 in the target. (44, 10) sums to 54 and is drawn; (40, 40) sums to
    // 80 and stays blue.
    In("ViewportPolygon")
        .AsObject(Make<Polyline<float>>(ListOfPoints3D<float>{{0, 0, 0}, {32, 0, 0}, {0, 32, 0}}, true));
    ASSERT_TRUE(Copy({0, 0, 32, 32}, {0, 0, 64, 64}));
    EXPECT_THAT(Pixel(10, 10), IsColor(kRed));
    EXPECT_THAT(Pixel(44, 10), IsColor(kGreen));
    EXPECT_THAT(Pixel(10, 44), IsColor(kWhite));
    EXPECT_THAT(Pixel(40, 40), IsColor(kBlue));
}

TEST_F(CopyRegion, AnOutlineBeyondTheDeviceLimitIsCopiedAsWell) {
    // Three vertices make one triangle, so the six-point outline exceeds the limit. It is an L
    // without the lower right quarter: (44, 44) maps back to (22, 22) in the notch and stays blue,
    // while (54, 20) maps back to (27, 10) and is copied.
    const_cast<ADeviceCaps&>(Device().Caps()).maxVertexCount = 3;
    In("useBoundaryList").AsBool(true);
    In("ViewportPolygon")
        .AsObject(Make<Polyline<float>>(
            ListOfPoints3D<float>{{0, 0, 0}, {32, 0, 0}, {32, 16, 0}, {16, 16, 0}, {16, 32, 0}, {0, 32, 0}}, true));

    ASSERT_TRUE(Copy({0, 0, 32, 32}, {0, 0, 64, 64}));
    EXPECT_THAT(Pixel(10, 10), IsColor(kRed));
    EXPECT_THAT(Pixel(54, 20), IsColor(kGreen));
    EXPECT_THAT(Pixel(20, 54), IsColor(kWhite));
    EXPECT_THAT(Pixel(44, 44), IsColor(kBlue));
}

// The colour target holds blue with a red square at (0, 0) to (16, 16); each copy puts its corner at (8, 8).
TEST_F(CopyRegion, ATargetCopiesOntoARegionOfItselfThatOverlaps) {
    In("srcTarget").AsObject(ColorTarget());
    const int targets = ATarget::CurObjectCount();
    for (const bool transparent : {false, true})
        for (const _Box2& to : {_Box2{8, 8, 40, 40}, _Box2{8, 8, 72, 72}}) {
            // Repainted in each round, because the previous copy wrote into its own source.
            Clear(kBlue);
            Device().ClearRegion({0, 0}, {16, 16}, EClearFlags::Color, kRed);
            In("hasTransparency").AsBool(transparent);
            ASSERT_TRUE(Copy({0, 0, 32, 32}, to));
            const float scale = (to.mMax.x - to.mMin.x) / 32;
            SCOPED_TRACE(testing::Message() << "transparent " << transparent << ", scale " << scale);
            EXPECT_THAT(Pixel(4, 4), IsColor(kRed)) << "outside the copy";
            EXPECT_THAT(Pixel(9, 9), IsColor(kRed));
            EXPECT_THAT(Pixel(8 + int(14 * scale), 8 + int(14 * scale)), IsColor(kRed));
            // A copy that read pixels it had already written would fail here. At scale 1 this
            // point takes its colour from (18, 18), which lies inside the destination and would by
            // then hold the red of (10, 10).
            EXPECT_THAT(Pixel(8 + int(18 * scale), 8 + int(18 * scale)), IsColor(kBlue)) << "what was blue before";
        }
    EXPECT_EQ(ATarget::CurObjectCount(), targets + 1) << "one copy, given back to the cache and taken again";
}

TEST(ComposeRegionMesh, EveryPartOfASplitMeshSamplesWhereItsVerticesLie) {
    const std::vector<vec3f> corners{{0, 0, 0}, {4, 0, 0}, {0, 2, 0}, {4, 0, 0}, {4, 2, 0}, {0, 2, 0},
                                     {8, 8, 0}, {9, 8, 0}, {8, 9, 0}, {1, 5, 0}, {2, 6, 0}, {1, 6, 0}};
    AutoPtr<IRenderGeom> mesh = Make<CoherentSplitMesh>(
        EPrimitiveType::TriangleList, *MeshOf(EPrimitiveType::TriangleList, corners)->VertexBuffer(), nullptr, 6);
    ComposeRegionFragment::AddUVToMesh(mesh);

    const auto* split = InterfaceCast<CoherentSplitMesh>(mesh.Get());
    ASSERT_TRUE(split);
    // Six vertices to a part cut the twelve corners into two parts of two triangles each.
    ASSERT_EQ(split->MeshCount(), 2);
    std::vector<vec3f> positions;
    for (int part = 0; part < split->MeshCount(); ++part) {
        const AVertexBuffer* vertices = split->Mesh(part).VertexBuffer();
        const ChannelReader<vec2f> uv(vertices, EVertexFieldUsage::TexCoord);
        ASSERT_TRUE(uv) << part;
        for (const vec3f& position : PositionReader(vertices)) {
            // The number of positions gathered so far is the vertex's index in the whole mesh, and
            // modulo 6 its index within the part. Vertex 6, the first of the second part, must
            // therefore find (8, 8) in uv[0].
            EXPECT_EQ(uv[int(positions.size()) % 6], vec2f(position.x, position.y)) << part;
            positions.push_back(position);
        }
    }
    // Adding the coordinates must neither move nor reorder the vertices.
    EXPECT_EQ(positions, corners);
}

class Branches : public ScriptTest {
public:
    /// Feeds an input with a script that logs its name, and gives the target in its "final".
    AutoPtr<AFragment> FeedBranch(const AutoPtr<AFragment>& fragment, const std::string& input) {
        // The callback holds the name by value, since it runs after this method has returned. The
        // log it appends to belongs to the fixture.
        OnCall(("::" + input).c_str(), [this, input] { log += input; });
        const auto script = ScriptOf({"Call|::" + input, "SetParameter|@output|@final"});
        script->Input("final"_id)->AsObject(Device().Targets().AcquireTarget(4, 4, EFormat::B8G8R8A8));
        Feed(script, fragment, InternA(input));
        return script;
    }

    std::string log;
};

TEST_F(Branches, TheBackingStoreRunsItsSourceOnlyWhenInvalid) {
    const auto store = CloneFragment("VE_BackingStore"_id);
    const auto source = FeedBranch(store, "Source");
    ASSERT_TRUE(Run(store));
    ASSERT_TRUE(Run(store));
    EXPECT_EQ(log, "Source");

    // Held by an owning pointer, so the target can still be asked about its state after the failed
    // run below.
    const AutoPtr<ATarget> stored = store->Output(0)->AsObject<ATarget>();
    ASSERT_TRUE(stored && stored->IsReady());

    // Clearing both leaves the source nothing to pass on and no earlier result to offer, so the
    // refill must fail. The store then has to give up its old picture and stay invalid rather than
    // hand out stale contents.
    source->Input("final"_id)->ClearValue();
    source->Output(0)->ClearValue();
    store->Input("IsValid"_id)->AsBool(false);
    EXPECT_FALSE(Run(store));
    EXPECT_FALSE(stored->IsReady());
    EXPECT_FALSE(store->Output(0)->HasValue());
    EXPECT_FALSE(store->Input("IsValid"_id)->AsBool());
}

TEST_F(Branches, OnlyTheChosenOneIsEvaluated) {
    const auto chooser = CloneFragment("VE_EvaluateFragment"_id);
    FeedBranch(chooser, "evaluate1");
    const auto third = FeedBranch(chooser, "evaluate3");
    const auto graph = Make<FragmentGraph>();
    graph->AddGraph(chooser->Output(0));

    // Only 3 picks an input that has a branch: nothing feeds evaluate2, and 0 and 9 match neither
    // fed input. evaluate1 is fed but not chosen, so its absence from the log shows that idle
    // branches do not run. The last run fails, yet the graph's output still holds the third
    // branch's target.
    for (const int index : {0, 9, 3, 2}) {
        graph->Input("evaluateIndex"_id)->AsInt(index);
        EXPECT_EQ(Interpreter().RenderFrame(graph.Get()), index == 3);
    }
    EXPECT_EQ(log, "evaluate3");
    EXPECT_EQ(graph->Output(0)->AsObject<ATarget>(), third->Output(0)->AsObject<ATarget>());
    EXPECT_THAT(Warnings(), testing::ElementsAre(testing::HasSubstr("evaluate target is NULL")));
}

using ReflectCamera = ScriptTest;

TEST_F(ReflectCamera, MirrorsAndFollowsItsInputs) {
    const auto mirror = CloneFragment("VE_ReflectCamera"_id);
    const auto reflected = [&] { return AutoPtr(mirror->Output(0)->AsObject<IRenderCamera>()); };
    EXPECT_FALSE(Interpreter().RenderFrame(mirror.Get()));

    const auto camera = PerspectiveCamera(1, {.eye = {0, 5, -10}});
    mirror->Input("camera"_id)->AsObject(camera);
    // The plane is y - 2 = 0, so the eye's height of 5 becomes 2 * 2 - 5 = -1, while directions
    // only change the sign of y.
    mirror->Input("reflectionPlane"_id)->AsFloat4({0, 1, 0, -2});
    Interpreter().RenderFrame(mirror.Get());
    Interpreter().RenderFrame(mirror.Get());

    // Owning the first camera keeps its memory in use, so a newly made one could not get the same
    // address and pass for it when the two are compared below.
    const auto first = reflected();
    const vec3f flip(1, -1, 1);
    EXPECT_LT(Length(first->Position() - vec3f(0, -1, -10)), 1e-4);
    EXPECT_LT(Length(first->ViewDirection() - camera->ViewDirection() * flip), 1e-5);
    EXPECT_LT(Length(first->UpVector() - camera->UpVector() * flip), 1e-5);
    EXPECT_EQ(first->ProjectionMatrix(), camera->ProjectionMatrix());

    EXPECT_TRUE(Interpreter().RenderFrame(mirror.Get()));
    EXPECT_EQ(reflected(), first);

    // A failed run must not count as an update: the repeat with the same null camera has to fail
    // again.
    mirror->Input("camera"_id)->AsObject(nullptr);
    EXPECT_FALSE(Interpreter().RenderFrame(mirror.Get()));
    EXPECT_FALSE(Interpreter().RenderFrame(mirror.Get())) << "the output is still stale";
}

TEST_F(ReflectCamera, MirrorsInThePlaneWhateverTheLengthOfItsNormal) {
    const auto camera = PerspectiveCamera(1, {.eye = {1, 5, -10}});
    const auto mirrorIn = [&](const vec4f& plane) {
        // A fresh fragment for each plane, so that no result of an earlier one can be taken for
        // this one's.
        const auto mirror = CloneFragment("VE_ReflectCamera"_id);
        mirror->Input("camera"_id)->AsObject(camera);
        mirror->Input("reflectionPlane"_id)->AsFloat4(plane);
        const bool isRun = Interpreter().RenderFrame(mirror.Get());
        return isRun ? AutoPtr(mirror->Output(0)->AsObject<IRenderCamera>()) : nullptr;
    };
    // y = 2, and the tilted plane x = y, each also written with a longer normal.
    for (const auto& [plane, eye] :
         {std::pair{vec4f(0, 1, 0, -2), vec3f(1, -1, -10)}, std::pair{vec4f(0, -4, 0, 8), vec3f(1, -1, -10)},
          std::pair{vec4f(1, -1, 0, 0) * 0.25f, vec3f(5, 1, -10)}}) {
        // -4y + 8 = 0 is y = 2 again, so the first two planes share one mirrored eye. The plane x
        // = y swaps the eye's x and y, from (1, 5) to (5, 1), whatever factor the plane is
        // multiplied by.
        const auto reflected = mirrorIn(plane);
        ASSERT_TRUE(reflected);
        EXPECT_LT(Length(reflected->Position() - eye), 1e-4) << plane.x << " " << plane.y << " " << plane.w;
    }
    // A zero normal gives no direction to mirror along, and NaN or infinity would spread through
    // the whole matrix, so the run has to fail and mirrorIn returns null.
    for (const vec4f& plane : {vec4f(), vec4f(0, 0, 0, 1), vec4f(NAN, 1, 0, 0), vec4f(0, 1, 0, INFINITY)})
        EXPECT_FALSE(mirrorIn(plane)) << plane.x << " " << plane.w;
}

TEST_F(ReflectCamera, AViewFarFromTheOriginIsMirroredInDoublePrecision) {
    // The eye at (1e7 + 0.3, 3, 1e7 + 0.7), looking along z; floats hold neither coordinate.
    const vec3d eye(1e7 + 0.3, 3, 1e7 + 0.7);
    const auto camera = PerspectiveCamera(1);
    // Neighbouring floats are 1 apart near 1e7, so a detour through single precision would lose
    // the 0.3 and 0.7 and miss the tolerance of 1e-6 by far.
    camera->ViewMatrix(mat4d::Translation(-eye));
    const auto mirror = CloneFragment("VE_ReflectCamera"_id);
    mirror->Input("camera"_id)->AsObject(camera);
    mirror->Input("reflectionPlane"_id)->AsFloat4({0, 1, 0, 0});
    ASSERT_TRUE(Interpreter().RenderFrame(mirror.Get()));

    const mat4d* view = mirror->Output(0)->AsObject<IRenderCamera>()->ExactViewMatrix();
    ASSERT_TRUE(view);
    const vec3d ahead(eye.x, -eye.y, eye.z + 5);
    EXPECT_LT(Length(TransformPoint(ahead, *view) - vec3d(0, 0, 5)), 1e-6);
    // The mirrored camera's up axis points to -y, so a point two below its eye reads y = 2. Its
    // right axis is reversed as well, which keeps the view's handedness and gives x = -1.
    EXPECT_LT(Length(TransformPoint(vec3d(eye.x + 1, -eye.y - 2, eye.z), *view) - vec3d(-1, 2, 0)), 1e-6)
        << "the mirror of a point one to the right and two up";
}

TEST_F(ReflectCamera, AViewInDoublePrecisionIsMirroredAsOneInSinglePrecision) {
    const auto mirrored = [&](const AutoPtr<ARenderCamera>& camera, const vec4f& plane) {
        const auto mirror = CloneFragment("VE_ReflectCamera"_id);
        mirror->Input("camera"_id)->AsObject(camera);
        mirror->Input("reflectionPlane"_id)->AsFloat4(plane);
        EXPECT_TRUE(Interpreter().RenderFrame(mirror.Get()));
        return AutoPtr(mirror->Output(0)->AsObject<IRenderCamera>());
    };
    const Pose pose{.eye = {1, 5, -10}};
    const auto exact = PerspectiveCamera(1, pose);
    // Stores the same view again as doubles, so the two cameras differ only in the precision the
    // mirror starts from. The assertions in the loop check that each result kept its own kind of
    // matrix, as otherwise the comparison would test one path twice.
    exact->ViewMatrix(mat4d(*exact->ViewMatrix()));
    // Tilted planes off the origin, one with a normal longer than 1.
    for (const vec4f& plane : {vec4f(0.6f, 0.8f, 0, 1), vec4f(0.3f, -0.4f, 0.5f, 2)}) {
        const auto single = mirrored(PerspectiveCamera(1, pose), plane);
        const auto twice = mirrored(exact, plane);
        ASSERT_FALSE(single->ExactViewMatrix());
        ASSERT_TRUE(twice->ExactViewMatrix());
        const mat4d expected(*single->ViewMatrix());
        for (int row = 0; row < 4; ++row)
            for (int column = 0; column < 4; ++column)
                EXPECT_NEAR((*twice->ExactViewMatrix())[row][column], expected[row][column], 1e-5)
                    << row << " " << column << " for " << plane.x << " " << plane.y << " " << plane.z;
    }
}

} // namespace
} // namespace QEL::Graphics
