/*
 * Checks how nodes get a level of detail and what follows from it. Strategies turn a size in
 * pixels or a share of the screen into a raw level and a schema level; the LOD agent measures a
 * node's box and feeds a strategy; imposters and textures depend on the level that results. The
 * strategy tests fill a traversal state by hand, and the agent tests visit single nodes. The
 * imposter tests and all but one of the texture tests draw whole worlds and judge by pixels, draw
 * counts or the number of texels evaluated.
 */
#include <qel/agents/drawing/TextureAgent.h>
#include <qel/agents/lod/ImposterAgent.h>
#include <qel/agents/lod/LODAgent.h>
#include <qel/agents/lod/LODStrategies.h>
#include <qel/platform/devices/effects/stock/SolidEffectInstance.h>
#include <qel/platform/devices/images/ImageHandler.h>
#include <qel/platform/devices/meshes/SimpleMesh.h>
#include <qel/platform/devices/system/Statistics.h>
#include <qel/platform/devices/system/Sys.h>
#include <qel/platform/devices/textures/ATextureFunction.h>
#include <qel/platform/devices/textures/LODTexture.h>
#include <qel/platform/devices/textures/TextureInstance.h>
#include <qel/platform/objects/strings/Format.h>
#include <qel/toolkit/worlds/BSPWorld.h>
#include <support/Meshes.h>
#include <support/Pictures.h>
#include <support/RunOnThreads.h>
#include <support/TemporaryFolder.h>
#include <support/WorldTest.h>

namespace QEL::Testing {
namespace {

using namespace Graphics;
using testing::ElementsAre;
using Levels = std::pair<int, int>;

// Runs a strategy on a state in which only the two sizes are set, so a test passes the one that
// its strategy reads. The pair is the raw level and the schema level it maps to.
Levels LevelsFor(ILODStrategy& strategy, float pixels, float area = 0) {
    TraversalState state;
    state.mPixelSize = pixels;
    state.mScreenArea = area;
    strategy.ComputeLOD(state);
    return {state.mRawLOD, state.mSchemaLOD};
}

TEST(LODStrategies, SizesMapToLevelsAndSchemaLevels) {
    PixelBasedLODStrategy byPixels;
    byPixels.TimePressure(0.9f);
    // The raw level grows by one with each doubling: 4 pixels give 3, 63 give 6 and 64 give 7.
    // Sizes below 1, negative or NAN give 0, and 40,000, which would come to 16, is held at 15.
    const std::pair<float, Levels> cases[] = {
        {0, {0, 0}}, {-1, {0, 0}}, {NAN, {0, 0}}, {0.4f, {0, 0}}, {1, {1, 1}},        {3.9f, {2, 1}},
        {4, {3, 4}}, {63, {6, 4}}, {64, {7, 8}},  {800, {10, 8}}, {40'000, {15, 12}}, {INFINITY, {15, 12}},
    };
    for (const auto& [pixels, levels] : cases)
        EXPECT_EQ(LevelsFor(byPixels, pixels), levels) << pixels;

    ScreenWidthLODStrategy byArea;
    EXPECT_EQ(LevelsFor(byArea, 0, 0), Levels(0, 0));
    // Both results fit 16 plus the base-two logarithm of the area, rounded down: 16 - 7 = 9 here
    // and 16 - 1 = 15 below.
    EXPECT_EQ(LevelsFor(byArea, 0, 1 / 128.0f), Levels(9, 8));
    EXPECT_EQ(LevelsFor(byArea, 0, 0.7f), Levels(15, 10));
}

TEST(LODStrategies, TheMapIsBuiltOnceAndAgainByAClone) {
    PixelBasedLODStrategy strategy;
    // Four threads meet a strategy whose map is not built yet; each must read the finished map,
    // whichever of them builds it.
    RunOnThreads(4, [&](int) { EXPECT_EQ(LevelsFor(strategy, 800), Levels(10, 8)); });

    // Setting this after the map was built leaves that map as it is. The clone builds its own, and
    // there raw level 10 lies below 11 and becomes schema level 1.
    strategy.ImposterThreshold(11);
    EXPECT_EQ(LevelsFor(strategy, 800), Levels(10, 8));
    EXPECT_EQ(LevelsFor(*strategy.Clone(), 800), Levels(10, 1));

    strategy.RawToSchemaMap({5, 6, 7});
    // Levels outside the map are held at its ends: -3.2 reads the first entry and 99 the last.
    EXPECT_EQ(strategy.MapLODToSchema(-3.2f), 5);
    EXPECT_EQ(strategy.MapLODToSchema(99), 7);
    EXPECT_THAT(ALODStrategy().RawToSchemaMap(), ElementsAre(0, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 4));
}

TEST(LODStrategies, AGivenMapStandsUntilAThresholdIsSet) {
    PixelBasedLODStrategy byPixels;
    byPixels.RawToSchemaMap({7});
    EXPECT_EQ(LevelsFor(byPixels, 800), Levels(10, 7)) << "the first level computed builds no map over it";
    EXPECT_EQ(LevelsFor(*byPixels.Clone(), 1), Levels(1, 7)) << "nor does that of a clone";
    byPixels.LODScale(2);
    EXPECT_EQ(LevelsFor(byPixels, 800), Levels(8, 7));

    ScreenWidthLODStrategy byArea;
    byArea.RawToSchemaMap({0, 9, 13});
    // The area strategy fits its levels to the length of the map: with three entries 0.7 gives raw
    // level 2, which reads 13. The pixel strategy above keeps raw level 10 even with a map of one
    // entry.
    EXPECT_EQ(LevelsFor(byArea, 0, 0.7f), Levels(2, 13));
    const auto clone = byArea.Clone();
    // No raw level reaches kLODCount, so in the rebuilt map even the finest one is an imposter.
    clone->ImposterThreshold(kLODCount);
    EXPECT_EQ(LevelsFor(*clone, 0, 0.7f), Levels(kFinestLOD, kImposterLOD))
        << "a threshold has the map built from the settings";
    EXPECT_EQ(clone->MaxLODCount(), kLODCount);

    ALODStrategy plain;
    plain.RawToSchemaMap({5, 6});
    EXPECT_THAT(plain.Clone()->RawToSchemaMap(), ElementsAre(5, 6));
    plain.BuildLODToSchemaMap();
    EXPECT_THAT(plain.RawToSchemaMap(), ElementsAre(0, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 4));
}

TEST(LODStrategies, AScaleThatIsNotANumberOrNegativeIsIgnored) {
    PixelBasedLODStrategy strategy;
    strategy.LODScale(0.25f);
    // Negative zero compares equal to zero, so a plain test for less than zero would let it
    // through; it must be ignored as well.
    for (const float scale : {NAN, -1.0f, -0.0f, -INFINITY}) {
        strategy.LODScale(scale);
        EXPECT_EQ(strategy.LODScale(), 0.25f) << scale;
        EXPECT_EQ(LevelsFor(strategy, 100), Levels(8, 8)) << scale;
    }
}

class LevelOfDetail : public WorldTest {
protected:
    // 800 by 600 pixels over 200 by 150 units make 4 pixels a unit, the factor behind the sizes
    // expected under this camera.
    LevelOfDetail() : WorldTest(800, 600) { UseCamera(OrthoCamera(200, 150)); }

    /// The state after a visit to a node whose box has that sphere around it.
    TraversalStatePtr Measured(double radius, const vec3d& center = {}, ISpatialNode* node = nullptr,
                               TraversalFlags flags = TraversalFlags::Untested) {
        auto state = TraversalState::NewTraversalState();
        state->mpNode = node ? node : mLeaf.Get();
        state->mFlags = flags;
        // The box is a segment along x, so half its diagonal is exactly the radius asked for.
        state->mWorldBox = {center - vec3d(radius, 0, 0), center + vec3d(radius, 0, 0)};

        IteratorPtr extra;
        // Begun anew for each visit, since tests change the camera between two calls.
        mAgent.BeginPass(Context(), nullptr, false);
        mAnswer = mAgent.Visit(Context(), *state, extra);
        return state;
    }

    LODAgent mAgent;
    EAgentControl mAnswer{};
    const AutoPtr<GeometryNode> mLeaf = BoxNode();
};

TEST_F(LevelOfDetail, SpheresAreMeasuredOnTheScreen) {
    const auto large = Measured(100);
    EXPECT_FLOAT_EQ(large->mPixelSize, 800);
    // The distance runs to the near side of the sphere and goes negative when the eye is inside:
    // the centre is 10 away, less the radius of 100.
    EXPECT_NEAR(large->mViewDistance, 10 - 100, 1e-3);
    EXPECT_EQ(Levels(large->mRawLOD, large->mActiveLOD), Levels(10, 8));
    EXPECT_EQ(large->mStylizationThreshold, 4);

    // Only the bit of its own is set: what the culling agents found stays for the agents behind.
    for (const TraversalFlags found : {TraversalFlags::Untested, TraversalFlags::Inside | TraversalFlags::HeldBack}) {
        // A radius of 0.05 makes a sphere 0.4 pixels across, too small to draw, so the node is
        // pruned.
        EXPECT_EQ(Measured(0.05, {}, nullptr, found)->mFlags, found | TraversalFlags::Invisible);
        EXPECT_EQ(mAnswer, EAgentControl::Prune);
    }
    EXPECT_EQ(Measured(100, {}, nullptr, TraversalFlags::Inside)->mFlags, TraversalFlags::Inside);
    EXPECT_EQ(Measured(0)->mActiveLOD, kFinestLOD) << "a point inherits its level";

    UseCamera(PerspectiveCamera(800 / 600.0f));
    const vec3f left = PixelOf(Camera(), {-2, 0, 30}, {800, 600});
    // The expected size comes from the projected left edge: the middle of the picture is at 400,
    // so the sphere spans twice the way from there to left.x.
    EXPECT_NEAR(Measured(2, {0, 0, 30})->mPixelSize, 2 * (400 - left.x), 0.01);
    EXPECT_EQ(Measured(0.001, {0, 0, -20})->mRawLOD, kFinestLOD) << "behind the eye";
}

TEST_F(LevelOfDetail, ASphereThatReachesTheEyesPlaneSpansThePicture) {
    // Measured as a disc at its depth, such a sphere came out smaller than the picture that it fills, and in a view
    // wide enough smaller than half a pixel: it was pruned.
    for (const float fov : {kPi<float> / 4, 3.1405f}) {
        UseCamera(PerspectiveCamera(800 / 600.0f, {}, fov)); // the eye at z = -10
        // With a radius of 2.5 and the eye's plane at z = -10, these spheres cross the plane,
        // except the one at -7.5, which just touches it.
        for (const vec3d& center : {vec3d(0, 0, -9), vec3d(1, 1, -9.5), vec3d(0, 0, -7.5), vec3d(0, 0, -10)}) {
            const auto state = Measured(2.5, center);
            EXPECT_EQ(mAnswer, EAgentControl::Continue) << fov << " " << center.z;
            EXPECT_EQ(state->mRawLOD, kFinestLOD) << fov << " " << center.z;
            EXPECT_EQ(state->mScreenFraction, 1) << fov << " " << center.z;
        }
    }
    UseCamera(PerspectiveCamera(800 / 600.0f));
    EXPECT_EQ(Measured(2.5, {0, 0, -7.4})->mRawLOD, 11) << "short of the eye's plane, it is measured";
}

TEST_F(LevelOfDetail, ABoxThatIsNotFiniteIsNotMeasured) {
    // A cell holding a node placed at infinity has such a box: pruning it would take its finite members along.
    constexpr double inf = SBox3::kInfinity;
    const auto world = Make<BSPWorld>();
    const SBox3 boxes[] = {{{-1, -1, -1}, {inf, 1, 1}}, {{-inf, 0, 0}, {inf, 0, 0}}, {{0, NAN, 0}, {1, 1, 1}}};
    const std::vector<ISpatialNode*> nodes{mLeaf.Get(), &world->Root()};
    for (const SBox3& box : boxes)
        for (ISpatialNode* node : nodes) {
            auto state = TraversalState::NewTraversalState();
            state->mpNode = node;
            state->mFlags = TraversalFlags::Untested;
            state->mWorldBox = box;
            // A level set beforehand shows whether the visit wrote one.
            state->mActiveLOD = 5;
            IteratorPtr extra;
            mAgent.BeginPass(Context(), nullptr, false);
            EXPECT_EQ(mAgent.Visit(Context(), *state, extra), EAgentControl::Continue) << box.mMin.x;
            EXPECT_EQ(state->mFlags, TraversalFlags::Untested);
            EXPECT_EQ(state->mActiveLOD, 5) << "the level is inherited";
        }
}

TEST_F(LevelOfDetail, CellsAreImpostersOnlyIfTheStrategyWantsThat) {
    const auto world = Make<BSPWorld>();
    EXPECT_EQ(Measured(0.2, {}, &world->Root())->mActiveLOD, kImposterLOD);

    mAgent.Parameters()[LODAgent::StrategyID()]->AsObject<ILODStrategy>()->DrawImpostorsForCells(false);
    // A radius of 0.2 gives 1.6 pixels and thus schema level 1. With imposters for cells switched
    // off, the cell is drawn at level 2 instead, while the leaf of the same size stays an
    // imposter.
    const auto cell = Measured(0.2, {}, &world->Root());
    EXPECT_EQ(Levels(cell->mSchemaLOD, cell->mActiveLOD), Levels(1, 2));
    EXPECT_EQ(Measured(0.2)->mActiveLOD, kImposterLOD);
}

class Imposters : public WorldTest {
protected:
    Imposters() {
        // At one pixel a unit the spheres are 8 and 6 pixels across, raw levels 4 and 3, below the
        // threshold. The quad's diagonal of about 28 pixels gives level 5, so it is drawn as it
        // is.
        FindAgent<LODAgent>(mAgents)->Parameters()[0]->AsObject<ILODStrategy>()->ImposterThreshold(5);

        // Drawn last, so that it leaves a matrix in the context.
        mWorld->Add(NodeOf(QuadMesh({0, 0}, {20, 20}), Solid(kGreen), mat4f::Translation({10, 10, 0})).Get());
    }

    AParameterSet& Parameters() const { return FindAgent<ImposterAgent>(mAgents)->Parameters(); }

    const ListOfAgents mAgents = StdDrawAgents();
    const AutoPtr<IWorld> mWorld =
        ListWorldOf({NodeOf(SphereMesh({-20, 0, 0}, 4), Solid(kRed)), NodeOf(SphereMesh({0, -20, 0}, 3), Solid(kRed))});
};

TEST_F(Imposters, CoverTheirBoxesInOneDraw) {
    for (const bool multiThreaded : {false, true}) {
        Sys::Stats().ResetCounts();
        const PixelImage picture = Draw(*mWorld, mAgents, multiThreaded);
        // One draw for both imposters together, one for the quad.
        EXPECT_EQ(Sys::Stats().DrawCount(), 2u);

        for (int y = 0; y < 64; ++y) {
            for (int x = 0; x < 64; ++x) {
                const vec4f color = ReadPixel(picture, x, y);
                const bool inBox = (x >= 8 && x < 16 && y >= 28 && y < 36) || (x >= 29 && x < 35 && y >= 49 && y < 55);
                // An imposter's shade has equal red and blue parts above 0.25; the red spheres,
                // the green quad and the black ground have no blue.
                ASSERT_EQ(color.z > 0.25f && color.x == color.z, inBox) << x << ", " << y;
            }
        }
    }
}

TEST_F(Imposters, KeepTheirOwnEffectUnderAnOverrideEffect) {
    const PixelImage own = Draw(*mWorld, mAgents);
    const auto blue = Solid(kBlue);
    Context().OverrideEffect(blue.Get());
    const PixelImage overridden = Draw(*mWorld, mAgents);

    // In the box, beside the sphere: shaded as before. The quad, which is no imposter, takes the override.
    const vec4f inBox = ColorAt({-16.5f, 3.5f, 0});
    // The point is 3.5 units to the right of the centre and 3.5 above it, about 4.95 away, so it
    // is outside the sphere of radius 4 but inside its box.
    EXPECT_GT(inBox.z, 0.25f);
    EXPECT_EQ(inBox.x, inBox.z);
    for (int y = 28; y < 36; ++y)
        for (int x = 8; x < 16; ++x)
            ASSERT_EQ(ReadPixel(overridden, x, y), ReadPixel(own, x, y)) << x << ", " << y;
    EXPECT_THAT(ColorAt({15, 15, 0}), IsColor(kBlue));
}

TEST_F(Imposters, TakeTheHostsMeshAndYieldToTheGeometryWhenUnusable) {
    // The mesh is stretched from the unit cube to the node's box. This one fills half the cube in
    // x, so of the box from -24 to -16 only the part up to -20 is covered.
    Parameters()[ImposterAgent::MeshID()]->AsObject(BoxMesh({0, 0, 0}, {0.5f, 1, 1}));
    Draw(*mWorld, mAgents);
    EXPECT_GT(ColorAt({-22, 0, 0}).z, 0.25f);
    EXPECT_THAT(ColorAt({-18, 0, 0}), IsColor(kBlack));

    // With an effect that the agent cannot use, the sphere itself is drawn, in the second frame as
    // in the first.
    Parameters()[ImposterAgent::EffectID()]->AsObject(Solid(kBlue));
    for (int frame = 0; frame < 2; ++frame) {
        Draw(*mWorld, mAgents);
        EXPECT_THAT(ColorAt({-18, 0, 0}), IsColor(kRed));
    }
}

TEST_F(Imposters, ACellWhoseMembersAreAllHiddenDrawsNoBox) {
    // Alone in its tree, the sphere makes a cell of its own size, drawn as an imposter as it is.
    const auto sphere = NodeOf(SphereMesh({-20, 0, 0}, 4), Solid(kRed));
    const auto world = Make<BSPWorld>();
    world->Add(sphere.Get());
    // The last round shows the sphere again, so the cell must follow the flag both ways without
    // the node being added anew.
    for (const bool isHidden : {false, true, false}) {
        sphere->SetFlags(NodeFlags::Hidden, isHidden);
        for (const bool multiThreaded : {false, true}) {
            Draw(*world, mAgents, multiThreaded);
            EXPECT_EQ(ColorAt({-16.5f, 3.5f, 0}).z > 0.25f, !isHidden) << isHidden << multiThreaded;
        }
    }
}

// Counts its evaluations. It supplies no key, so the device's cache cannot recognise it, and the
// counter is atomic because squares drawn on several threads share one function.
class CountingGreen : public ATextureFunction {
public:
    CountingGreen() : ATextureFunction("Green"_id, ETextureDomain::Coordinates) {}

    vec4f Evaluate(const vec3f&) const override {
        ++texels;
        return kGreen;
    }

    mutable std::atomic<int> texels = 0;
};

/// Its colour is its key, so that a colour is baked once and a new colour makes a new texture.
class KeyedColor : public ATextureFunction {
public:
    KeyedColor() : ATextureFunction("KeyedColor"_id, ETextureDomain::Coordinates) {}

    vec4f Evaluate(const vec3f&) const override {
        ++texels;
        return color;
    }
    bool CreateKey(StringBuilder& key) const override {
        // Channels are cut to whole steps of 1/255, 0.5 becoming 127, so colours closer than that
        // can share a key and then a texture.
        key += Format(L"%d,%d,%d", int(color.x * 255), int(color.y * 255), int(color.z * 255));
        return true;
    }

    vec4f color = kGreen;
    mutable std::atomic<int> texels = 0;
};

class Textures : public WorldTest {
protected:
    /// Draws squares of that size, each below a group, so that several threads meet the texture.
    void DrawWith(const AutoPtr<TextureInstance>& texture, float size) {
        const auto effect = StaticCast<SolidEffectInstance>(Solid(kWhite));
        effect->Texture(texture.Get());

        ListOfNodes groups;
        for (int i = 0; i < 16; ++i)
            groups.push_back(GroupOf(ListWorldOf(), {NodeOf(QuadMesh({-1, -1}, {size, size}), effect)}));
        Draw(*ListWorldOf(groups), StdDrawAgents(), true);
    }
};

TEST_F(Textures, AProceduralOneIsBakedOnceAtTheSizeOfItsLevel) {
    const auto function = Make<CountingGreen>();
    const auto levels = Make<LODTexture>(&Device());
    const auto texture = Make<TextureInstance>(levels);
    texture->TextureFunction(function);

    // A quad from -1 to 100 has a diagonal of about 143 pixels, which gives level 8, and that
    // level has a side of 2^8 = 256. The second draw must not evaluate anything again.
    DrawWith(texture, 100);
    DrawWith(texture, 100);
    EXPECT_EQ(function->texels.exchange(0), 256 * 256);
    EXPECT_EQ(levels->LastUsed(8), Sys::FrameStamp());
    ASSERT_TRUE(levels->SubTexture(8));
    EXPECT_EQ(levels->SubTexture(8)->Width(), 256);
    EXPECT_EQ(levels->SubTexture(8)->Height(), 256);
    EXPECT_THAT(ColorAt({5, 5, 0}), IsColor(kGreen));

    // Without the levels there is no size to follow, and the function is baked at 512 by 512.
    texture->TheTexture(nullptr);
    DrawWith(texture, 100);
    EXPECT_EQ(function->texels, 512 * 512);
}

TEST_F(Textures, AProceduralOneWithoutLevelsIsBakedAgainInEveryPass) {
    const auto function = Make<KeyedColor>();
    const auto texture = Make<TextureInstance>();
    texture->TextureFunction(function);

    DrawWith(texture, 100);
    EXPECT_THAT(ColorAt({5, 5, 0}), IsColor(kGreen));
    EXPECT_EQ(function->texels.exchange(0), 512 * 512);
    DrawWith(texture, 100);
    EXPECT_EQ(function->texels, 0) << "the same function is found in the device's cache";

    // The new colour makes a new key, so the cached texture no longer matches and the function is
    // evaluated again.
    function->color = kBlue;
    DrawWith(texture, 100);
    EXPECT_THAT(ColorAt({5, 5, 0}), IsColor(kBlue));
    EXPECT_EQ(function->texels, 512 * 512);

    // A texture that the instance was given is its source, which the function does not replace.
    const auto red = Make<KeyedColor>();
    red->color = kRed;
    const AutoPtr<IBaseRaster> given = red->Bake(Device(), {4, 4, 1});
    texture->TheTexture(given);
    DrawWith(texture, 100);
    EXPECT_EQ(texture->TheTexture(), given.Get());
    EXPECT_THAT(ColorAt({5, 5, 0}), IsColor(kRed));

    // Without a key nothing tells that the function is the same: it is evaluated once in each pass.
    const auto unkeyed = Make<CountingGreen>();
    const auto other = Make<TextureInstance>();
    other->TextureFunction(unkeyed);
    for (int pass = 1; pass <= 2; ++pass) {
        DrawWith(other, 100);
        EXPECT_EQ(unkeyed->texels, pass * 512 * 512);
    }
}

TEST_F(Textures, ANegativeLevelBakesAProceduralOneAtItsDefaultSide) {
    const auto function = Make<CountingGreen>();
    const auto levels = Make<LODTexture>(&Device());
    const auto texture = Make<TextureInstance>(levels);
    texture->TextureFunction(function);
    const auto effect = StaticCast<SolidEffectInstance>(Solid(kWhite));
    effect->Texture(texture.Get());
    const auto node = NodeOf(QuadMesh(), effect);

    TextureAgent agent;
    for (int visit = 0; visit < 2; ++visit) {
        const auto state = TraversalState::NewTraversalState();
        state->mpNode = node.Get();
        // A level of -1 names no size, so the default side of 512 is used, which is level 9 as 2^9
        // = 512. The ten levels counted at the end are 0 to 9.
        state->mSchemaLOD = -1;
        state->mRenderItems.emplace_back(node->RenderItem());
        IteratorPtr extra;
        EXPECT_EQ(agent.Visit(Context(), *state, extra), EAgentControl::Continue);
    }
    EXPECT_EQ(function->texels, 512 * 512);
    ASSERT_TRUE(levels->SubTexture(9));
    EXPECT_EQ(levels->SubTexture(9)->Width(), 512);
    EXPECT_EQ(levels->SubTexture(9)->Height(), 512);
    EXPECT_EQ(levels->LevelCount(), 10);
}

TEST_F(Textures, AFileIsLoadedAtItsLevelAsSoonAsItCanBe) {
    const TemporaryFolder folder;
    const std::wstring path = folder.Path("blue.png");
    const auto levels = Make<LODTexture>(&Device(), Intern(path.c_str()));
    const auto texture = Make<TextureInstance>(levels);

    // The file is not there yet. That failure must not be remembered, or the draw after SavePNG
    // would find no texture either.
    DrawWith(texture, 10);
    EXPECT_EQ(levels->LevelCount(), 0);

    ASSERT_TRUE(Sys::ImageHandler().SavePNG(FilledImage(64, 64, kBlue), path));
    DrawWith(texture, 10);
    // The quad from -1 to 10 has a diagonal of about 15.6 pixels, which gives level 4, so the
    // picture of 64 pixels is brought down to 2^4 = 16.
    ASSERT_TRUE(levels->SubTexture(4));
    EXPECT_EQ(levels->SubTexture(4)->Width(), 16);
    EXPECT_THAT(ColorAt({5, 5, 0}), IsColor(kBlue));
}

} // namespace
} // namespace QEL::Testing
