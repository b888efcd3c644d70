/*
 * Draws the same scene through an instancing world and through a plain one and demands the same
 * pixels and the same number of primitives. The fixture puts a node into both worlds, and one call
 * draws both, compares them and answers the number of draws, which tells whether instancing took
 * place. Some tests instead drive a bin or the root cell's node by hand to reach limits and levels
 * of detail. Additions and removals reach the worlds at once, while other changes wait in an
 * object manager for its sync. A last test runs random edits from a fixed seed.
 */
#include <qel/agents/drawing/SwapAgent.h>
#include <qel/agents/lod/LODAgent.h>
#include <qel/agents/lod/LODStrategies.h>
#include <qel/consolidation/instancing/InstanceBufferBuilders.h>
#include <qel/consolidation/instancing/LODInstancingCell.h>
#include <qel/consolidation/instancing/LODInstancingNode.h>
#include <qel/consolidation/instancing/LODInstancingWorld.h>
#include <qel/platform/devices/buffers/FormatCache.h>
#include <qel/platform/devices/effects/EffectCache.h>
#include <qel/platform/devices/effects/stock/BasicMaterialEffectInstance.h>
#include <qel/platform/devices/fragments/shading/AFragmentEffect.h>
#include <qel/platform/devices/fragments/shading/FragmentCompiler.h>
#include <qel/platform/devices/fragments/shading/ShadeFragment.h>
#include <qel/platform/devices/meshes/InstancedMesh.h>
#include <qel/platform/devices/system/Statistics.h>
#include <qel/platform/devices/system/Sys.h>
#include <qel/platform/objects/math/GridLocaleStrategy.h>
#include <qel/platform/objects/math/XPlaneSet.h>
#include <qel/selection/GFXIntersections.h>
#include <qel/toolkit/changes/GroupChangePacket.h>
#include <qel/toolkit/changes/ItemChangePacket.h>
#include <qel/toolkit/changes/StandardObjectManager.h>
#include <qel/toolkit/occurrences/OccurrenceFilterWorld.h>
#include <support/BoxedNode.h>
#include <support/Meshes.h>
#include <support/PickTest.h>
#include <support/Pictures.h>

#include <random>
#include <set>

namespace QEL::Testing {
namespace {

using namespace Graphics;
using namespace Instancing;
using testing::ElementsAre;

mat4f At(float x, float y, float z = 0) {
    return mat4f::Translation({x, y, z});
}

// Sets the flag on top of what NodeOf makes, so that the node is offered for instancing. Whether
// it then shares a draw still depends on its mesh, its effect and its state.
AutoPtr<GeometryNode> Candidate(const AutoPtr<IRenderGeom>& geometry, const AutoPtr<EffectInstance>& effect,
                                const mat4f& placement = {}) {
    const auto node = NodeOf(geometry, effect, placement);
    node->SetFlags(NodeFlags::InstancingCandidate);
    return node;
}

/// The same nodes stand in an instancing world and in a plain one.
class InstancedScene : public PickTest {
protected:
    InstancedScene() : PickTest(128, 128) { mPlain->SupportsNotification(true); }

    // Both worlds are given the very same node, not one each. An edit to the node is therefore
    // seen from both sides, but what the instancing world has recorded of it has to be brought up
    // to date through the manager.
    void Add(const AutoPtr<ARenderNode>& node) {
        mPlain->Add(node.Get());
        mWorld->Add(node.Get());
    }

    void Remove(const AutoPtr<ARenderNode>& node) {
        EXPECT_TRUE(mPlain->Remove(node.Get()));
        EXPECT_TRUE(mWorld->Remove(node.Get()));
    }

    /// Without levels of detail, so that every cell is drawn at the finest.
    static ListOfAgents Agents() {
        return CreateAgents({"DrawFilterAgent"_id, "RealizeBoxAgent"_id, "SwapAgent"_id, "DrawAgent"_id});
    }

    /// Answers the number of draws that the instancing world needed.
    int ExpectAlike(bool multiThreaded = false) {
        // The counts are reset before each of the two draws, so the primitives kept here are those
        // of the plain world alone, and the draws answered at the end are those of the instancing
        // world alone. Primitives are compared as well as pixels because two copies in the same
        // place look like one but count twice.
        Sys::Stats().ResetCounts();
        const PixelImage expected = Draw(*mPlain, Agents());
        const auto primitives = Sys::Stats().PrimitiveCount();

        Sys::Stats().ResetCounts();
        const PixelImage actual = Draw(*mWorld, Agents(), multiThreaded);
        DumpPicture(actual, testing::UnitTest::GetInstance()->current_test_info()->name());
        EXPECT_EQ(CountDifferences(actual, expected), 0);
        EXPECT_EQ(Sys::Stats().PrimitiveCount(), primitives) << "an occurrence is doubled, stale or missing";
        return static_cast<int>(Sys::Stats().DrawCount());
    }

    AutoPtr<BasicMaterialEffectInstance> Material(const vec3f& diffuse) const {
        const auto lit = NewEffectInstance<BasicMaterialEffectInstance>(&Device(), StockEffectNames::BasicMaterial());
        lit->DiffuseColor(diffuse);
        return lit;
    }

    LODInstancingNode& Root() const { return *mInstancing->RootCell().InstancingNode(); }
    // Reads the finest level as an earlier draw has left it. An index past the end throws through
    // at(), but the cast is unchecked and relies on the list holding nothing but InstancingNode
    // objects.
    InstancingNode& NodeOfBin(int bin, int node = 0) const {
        return static_cast<InstancingNode&>(*Root().Bins(kFinestLOD).at(bin)->InstancingNodes().at(node));
    }

    /// Visits the root cell's node as a frame would at that level.
    std::vector<ISpatialNode*> RealizeAt(int level) {
        // The state is new for each call, so one call cannot influence the next through it. What
        // the calls share is the root's node, which keeps the levels it has built. The nodes to
        // draw come back through the iterator.
        const TraversalStatePtr state = TraversalState::NewTraversalState();
        state->mActiveLOD = level;
        IteratorPtr extra;
        Root().RealizeNode(Context(), *state, extra);
        return Yielded(extra);
    }

    GridLocaleStrategy mLocales;
    // Three units wide with a corner at the origin, so copies set 4 apart do not overlap.
    const AutoPtr<SimpleMesh> mSquare = QuadMesh({0, 0}, {3, 3});
    // The order of these members matters, since they are initialised from top to bottom: the
    // filter world wraps mInstancing, and the manager is built on mWorld. Tests look into
    // mInstancing for cells and bins, but add and draw through mWorld.
    const AutoPtr<LODInstancingWorld> mInstancing = Make<LODInstancingWorld>();
    const AutoPtr<IWorld> mWorld =
        Make<Occurrences::OccurrenceFilterWorld>(Occurrences::ListOfOccurrenceWorld{mInstancing});
    const AutoPtr<IWorld> mPlain = BSPWorldOf();
    StandardObjectManager mManager{mWorld};
};

TEST_F(InstancedScene, EachKindOfEffectTakesOneDraw) {
    // Four separate solid effects will carry this one variant, and with it they are expected to
    // share a draw despite their different colours. The lit and the shaded effect are instead
    // single instances used by all four of their nodes.
    const auto variant = Solid(kWhite);
    variant->InstancedFlag(true);

    const auto shade = Make<ShadeFragment>();
    shade->Name("shade"_id);
    shade->Source("result = vec4(1, 0, 1, 1);");
    shade->AddOutput("result"_id, AParameter::EType::Float4);
    const auto compiled =
        FragmentCompiler(Device()).CompileShader(shade->Output(0), EShaderType::Pixel, true, "compiled"_id);
    ASSERT_TRUE(compiled);

    const auto sphere = SphereMesh({}, 4);
    const auto lit = Material({0.8f, 0.6f, 0.2f});
    const auto shaded = compiled->NewInstance();
    for (int i = 0; i < 4; ++i) {
        const auto solid = Solid({0.25f * i, 1, 0, 1});
        solid->SetRefCountedAttachment(InstancingBinKey::InstancedEffectInstTag(), variant);

        // Scales unequally, then turns, then moves: 30 * i - 48 puts the four at x = -48, -18, 12
        // and 42. An instance record that kept only a position and one size could not reproduce
        // this picture.
        const mat4f stretched = mat4f::Scaling({1.0f + i, 3, 1}) * mat4f::Rotation(2, 0.5f * i) * At(30.0f * i - 48, 0);
        Add(Candidate(sphere, solid, stretched * At(0, 36)));
        Add(Candidate(sphere, lit, stretched));
        Add(Candidate(sphere, shaded, stretched * At(0, -36)));
    }

    // Twelve nodes, three kinds of effect, three draws.
    EXPECT_EQ(ExpectAlike(), 3);
    // The counter walks bins 0, 1 and 2 alongside the sizes, so the list has to follow the order
    // of the bins. Each kind of effect has an instance record of its own size.
    for (int bin = 0; const int bytes : {76, 112, 64})
        EXPECT_EQ(NodeOfBin(bin++).Item().Mesh()->InstanceFormat()->SizeInMemory(), bytes);

    EXPECT_EQ(CountDifferences(Draw(*mWorld), Draw(*mPlain)), 0) << "with the standard agents";
    EXPECT_FALSE(FragmentEffectInstanceBufferBuilder().RequiredInstanceVertexFormat(shaded.Get()))
        << "only the instanced variant has the fields";
}

TEST_F(InstancedScene, WhatCannotShareADrawIsDrawnAllTheSame) {
    const auto red = Solid(kRed);
    // This mesh uses only the first three corners, and sameVertices pairs its indices with the
    // vertex buffer of mSquare. A key that looked at the vertex buffer alone would take it for
    // mSquare and draw two triangles in place of one, which the primitive count would show.
    const auto half = MeshOf(EPrimitiveType::TriangleList, PositionsOf(*mSquare), {0, 1, 2});
    const auto sameVertices = Make<SimpleMesh>(half->PrimitiveType(), mSquare->VertexBuffer(), half->IndexBuffer());
    const auto unindexed = MeshOf(EPrimitiveType::TriangleList, CornersOf(*mSquare));

    // A lit material that carries the attachment meant for solid effects. It must still come out
    // as it does in the plain world, and not in the white of the variant.
    const auto notSolid = Material({0, 0, 1});
    const auto variant = Solid(kWhite);
    variant->InstancedFlag(true);
    notSolid->SetRefCountedAttachment(InstancingBinKey::InstancedEffectInstTag(), variant);

    // Variations on the first leaf: other indices, no indices, transparency, a lit effect, no
    // effect, clipping planes and a locale. The last two have the mesh and the effect of the
    // first, so only what is set on them below tells them apart. No two leaves overlap, so each
    // one shows in the picture.
    const ListOfNodes leaves{Candidate(mSquare, red),
                             Candidate(sameVertices, red, At(4, 0)),
                             Candidate(unindexed, red, At(8, 0)),
                             Candidate(mSquare, Solid({0, 1, 0, 0.5f}), At(12, 0)),
                             Candidate(mSquare, notSolid, At(16, 0)),
                             Candidate(mSquare, nullptr, At(20, 0)),
                             Candidate(mSquare, red, At(24, 0)),
                             Candidate(mSquare, red)};
    const auto planes = Make<XPlaneSet<float>>();
    planes->Add(Plane<float>({1, 0, 0}, -25));
    leaves[6]->ClippingPlanes(planes.Get());
    leaves[7]->WorldMatrix(mat4d::Translation({-28, 0, 0}), &mLocales);

    // The same eight leaves stand under both groups, so each has two occurrences, 20 units apart
    // in y. Removing this group must take away its own occurrences and leave those that reach the
    // same leaves through the other one.
    const auto lower = GroupOf(ListWorldOf(), leaves, At(0, -10));
    Add(GroupOf(ListWorldOf(), leaves, At(0, 10)));
    Add(lower);
    // The answer is ignored: how many draws this mixture takes is left open, and only the picture
    // and the primitives count.
    ExpectAlike();

    Remove(lower);
    ExpectAlike();
}

TEST_F(InstancedScene, ADrawHoldsAtMostTheLimit) {
    const auto leaf = Candidate(mSquare, Solid(kRed));
    // The bin is fed by hand here, without a world. The state is therefore set up as if a
    // traversal had just reached the leaf, with its render item in the list, and the occurrence is
    // made from that.
    const TraversalStatePtr state = StateAt(Context(), {leaf});
    state->mRenderItems.emplace_back(leaf->RenderItem());
    const auto occurrence = Make<OccurrenceNode>(*state);

    InstancingBin bin(InstancingBinKey().GenerateKey(*leaf, *leaf->RenderItem()));
    // The <= gives one occurrence more than the limit, 21846 in all, with box i spanning i to i +
    // 1 in x. Each Add gets a clone, because the loop goes on to change the box of this state.
    for (int i = 0; i <= LODInstancingWorld::kMaxInstancingSize; ++i) {
        state->mWorldBox = SBox3(vec3d(i, 0, 0), vec3d(i + 1, 1, 1));
        ASSERT_TRUE(bin.Add(Context(), state->Clone(), *occurrence));
    }
    bin.Instance();

    ASSERT_EQ(bin.InstancingNodes().size(), 2u);
    auto& full = static_cast<InstancingNode&>(*bin.InstancingNodes()[0]);
    auto& last = static_cast<InstancingNode&>(*bin.InstancingNodes()[1]);
    // Boxes 0 to 21844 fill the first node, which therefore ends at x = 21845. The one left over
    // spans 21845 to 21846 and starts the second node.
    EXPECT_EQ(full.Item().Mesh()->InstanceCount(), 21845);
    EXPECT_EQ(full.WorldBox().mMax.x, 21845);
    EXPECT_EQ(last.WorldBox().mMin.x, 21845);

    // The search passes over the full node and answers the one with room, and the builder comes
    // back holding the single record that is already there. It has to be created with the instance
    // format of the bin's own key.
    VertexBufferBuilder records(*bin.Key()->InstancedVertexFormat());
    EXPECT_EQ(bin.FindInstancingNode(records), &last);
    EXPECT_EQ(records.VertexCount(), 1);
}

TEST_F(InstancedScene, OccurrencesThatNoPlaneCanPartAreSplitAtTheLimit) {
    // Wraps one node in many separate groups, which gives many occurrences without as many leaves.
    // Used twice, it makes 66 * 331 = 21846 paths to a single square. They all end in the same
    // place, so dividing space cannot separate them and only the limit on a draw can.
    const auto copiesOf = [](const AutoPtr<ARenderNode>& node, int count) {
        ListOfNodes holders;
        for (int i = 0; i < count; ++i)
            holders.push_back(GroupOf(ListWorldOf(), {node}));
        return GroupOf(ListWorldOf(), holders);
    };
    static_assert(66 * 331 == LODInstancingWorld::kMaxInstancingSize + 1);
    // Goes into the instancing world alone, since this test compares nothing with the plain one.
    mWorld->Add(copiesOf(copiesOf(Candidate(mSquare, Solid(kRed)), 66), 331).Get());

    // The draw builds the bins that NodeOfBin reads next.
    Draw(*mWorld, Agents());
    EXPECT_EQ(NodeOfBin(0, 0).InstanceCount(), 21845);
    EXPECT_EQ(NodeOfBin(0, 1).InstanceCount(), 1);
}

TEST_F(InstancedScene, AnOccurrenceThatIsPartlyInstancedLeavesWithItsCopies) {
    const auto leaf = Candidate(mSquare, Solid(kRed));
    const TraversalStatePtr state = StateAt(Context(), {leaf});
    state->mRenderItems.emplace_back(leaf->RenderItem());
    const auto occurrence = Make<OccurrenceNode>(*state);

    InstancingBin bin(InstancingBinKey().GenerateKey(*leaf, *leaf->RenderItem()));
    EXPECT_TRUE(bin.Add(Context(), state->Clone(), *occurrence));
    // The first state was accepted for instancing. With a half transparent override colour the
    // second is refused, yet the bin still holds it: the iterator yields two entries, the
    // instancing node and the refused item. Both belong to one occurrence, so a single Remove has
    // to clear them both.
    state->mOverrideColor = vec4f(1, 1, 1, 0.5f);
    EXPECT_FALSE(bin.Add(Context(), state->Clone(), *occurrence));
    bin.Instance();
    EXPECT_EQ(Yielded(bin.GetIterator()).size(), 2u);

    bin.Remove(*occurrence);
    bin.UpdateInstancing();
    EXPECT_TRUE(Yielded(bin.GetIterator()).empty());
}

/// Asks for a position and so many sets of texture coordinates.
class EffectWithSets final : public AFragmentEffect {
public:
    EffectWithSets(AVirtualDevice& device, int sets) : AFragmentEffect(device), mSets(sets) {}

    AVertexFormat* RequiredVertexFormat(const EffectInstance*) const override {
        // Starts from a copy of the position format and appends sets 0 to mSets - 1. The local
        // format dies on return, so the pointer handed out is the one that AcquireFormat gives for
        // it.
        VertexFormat format(*AcquireFormat(EVertexFormat::Position));
        for (int set = 0; set < mSets; ++set)
            format.AppendField(TexCoordUsage(set), EVertexFieldType::Float4);
        return AcquireFormat(format);
    }

private:
    int mSets;
};

TEST_F(InstancedScene, TheFragmentBuilderFollowsTheLayoutOfEachEffect) {
    const FragmentEffectInstanceBufferBuilder builder;
    // The instance fields are expected to begin four sets before the end: 5 - 4 = 1 and 7 - 4 = 3.
    // An effect with two sets has no four to give, and the builder answers null.
    const auto formatFor = [&](int sets) {
        const auto instance = Make<AFragmentEffectInstance>(*Make<EffectWithSets>(Device(), sets));
        return builder.RequiredInstanceVertexFormat(instance.Get());
    };

    EXPECT_EQ(formatFor(5)->Fields().front().Usage(), TexCoordUsage(1));
    EXPECT_EQ(formatFor(7)->Fields().front().Usage(), TexCoordUsage(3));
    EXPECT_FALSE(formatFor(2));
}

TEST_F(InstancedScene, RemovedRecordsAreSqueezedOut) {
    const auto red = Solid(kRed);
    ListOfNodes nodes;
    for (int i = 0; i < 4; ++i)
        Add(nodes.emplace_back(Candidate(mSquare, red, At(4.0f * i, 0))));
    // Drawn once so that all four records exist before any is removed. The segments are then held
    // across the removal, to see whether the survivors are still the same objects.
    ExpectAlike();
    const ListOfInstancingSegment before = NodeOfBin(0).Item().Segments();

    Remove(nodes[0]);
    Remove(nodes[2]);
    EXPECT_EQ(ExpectAlike(), 1);
    // The first and third records go, so the second and fourth close up and take the ids 0 and 1.
    // Their segments are renumbered, not made anew.
    EXPECT_THAT(NodeOfBin(0).Item().Segments(), ElementsAre(before[1], before[3]));
    EXPECT_EQ(before[1]->Id(), 0);
    EXPECT_EQ(before[3]->Id(), 1);
}

TEST_F(InstancedScene, AnEffectEditedInPlaceShowsOnceItsNodesHaveChanged) {
    const auto lit = Material({1, 0, 0});
    const auto node = Candidate(mSquare, lit);
    Add(node);
    ExpectAlike();

    // This edit sends no packet, so the manager knows nothing of it. The instancing world learns
    // of it only through the change reported for the node that uses the material.
    lit->DiffuseColor({0, 1, 0});
    mManager.ChangeNode(PacketOf(*node, ChangeFlags::HostAppearance1));
    mManager.SyncChanges();
    ExpectAlike();
}

TEST_F(InstancedScene, ACellDrawnAsItsImposterShowsNothingWhenEveryMemberIsHidden) {
    const ListOfAgents agents = StdDrawAgents();
    // The strategy is taken from the agent's first parameter, so this depends on the order of the
    // agent's parameters. It changes the agent inside the list, and the same list serves every
    // draw below.
    FindAgent<LODAgent>(agents)->Parameters()[0]->AsObject<ILODStrategy>()->ImposterThreshold(kLODCount);
    const ListOfNodes nodes{Candidate(mSquare, Material({1, 0, 0})), Candidate(mSquare, Material({0, 1, 0}), At(5, 0))};
    for (const auto& node : nodes)
        Add(node);
    // Shown, hidden and shown again, so that the last round proves the imposter comes back. A
    // single draw for two members with different materials is the sign that something stands in
    // for them; while both are hidden there must be no draw at all.
    for (const bool isHidden : {false, true, false}) {
        for (const auto& node : nodes)
            mManager.ChangeNode(PacketOf(*node, isHidden ? ChangeFlags::Hide : ChangeFlags::Show));
        mManager.SyncChanges();
        for (const bool multiThreaded : {false, true}) {
            Sys::Stats().ResetCounts();
            Draw(*mWorld, agents, multiThreaded);
            EXPECT_EQ(Sys::Stats().DrawCount(), isHidden ? 0u : 1u) << isHidden << multiThreaded;
        }
    }
}

TEST_F(InstancedScene, ANewMemberJoinsTheDrawnLevelAndDropsTheOthers) {
    const auto red = Solid(kRed);
    const auto first = Candidate(mSquare, red);
    Add(first);
    // Level 5 is built, then level 1, then level 5 is asked for again and yields the same nodes,
    // so building one level leaves the other standing. Level 3 lies two steps from both, and the
    // tie goes to 5.
    const auto atFive = RealizeAt(5);
    RealizeAt(1);
    EXPECT_EQ(RealizeAt(5), atFive);
    EXPECT_EQ(Root().ClosestLOD(3), 5);

    // The level visited next keeps its old node and gains a second one for the new member; the
    // wildcard stands for that node, whose address is not known beforehand. Level 1 is dropped
    // instead of being brought up to date.
    Add(Candidate(mSquare, red, At(4, 0)));
    EXPECT_THAT(RealizeAt(5), ElementsAre(atFive.at(0), testing::_));
    EXPECT_FALSE(Root().HasLOD(1));

    // The dump goes to standard output, so the capture has to start before the call. Reading the
    // captured text also ends the capture.
    testing::internal::CaptureStdout();
    mInstancing->RootCell().Dump(false, false);
    EXPECT_THAT(testing::internal::GetCapturedStdout(),
                testing::HasSubstr(">LOD Level 6, bin count = 1\n"
                                   ">  Bin #0, instancing node count = 2, uninstanced items count = 0.\n"
                                   ">    InstancingNode #0, vertexCount = 1.\n"));

    Remove(first);
    EXPECT_EQ(RealizeAt(5).size(), 1u);

    // While the context overrides the effect, the node hands out the member itself and builds
    // nothing for the level. Member 0 is the second square by now, since the first has been
    // removed.
    Context().OverrideEffect(red.Get());
    EXPECT_THAT(RealizeAt(7), ElementsAre(mInstancing->RootCell().Member(0)));
    EXPECT_FALSE(Root().HasLOD(7));
}

TEST_F(InstancedScene, APartTooSmallForTheFirstViewShowsInALaterOne) {
    Add(Candidate(mSquare, Solid(kRed)));
    // The square is 3 units wide, so it takes up 3/100000 of this view and 3/8 of the next. Being
    // skipped in the first draw must not keep it out of the instances for good.
    UseCamera(OrthoCamera(1e5f, 1e5f));
    Draw(*mWorld, Agents());

    UseCamera(OrthoCamera(8, 8));
    EXPECT_EQ(ExpectAlike(), 1);
}

/// A host's swap agent that takes none of the settings.
class BareSwapAgent : public Prototype<BareSwapAgent, SwapAgent, "BareSwapAgent"> {
public:
    // Both constructors strip, so that a copy lacks the settings too, whatever its base class puts
    // there.
    BareSwapAgent() { Strip(); }
    BareSwapAgent(const BareSwapAgent& other) : Prototype(other) { Strip(); }

private:
    void Strip() {
        for (const UString* name :
             {SwapAgent::UseStyleGraphID(), SwapAgent::StyleGraphID(), SwapAgent::ComputeMissingChannelsID()})
            Parameters().Remove(name);
    }
};

TEST_F(InstancedScene, ASwapAgentWithoutTheSettingsOfTheRunsIsReportedAndDrawsAllTheSame) {
    using testing::AllOf;
    using testing::Contains;
    using testing::HasSubstr;
    // The factory is shared by the whole program, so the stock agent is kept and put back as soon
    // as the world is made. Only what that world takes from the factory in between is the bare
    // agent. The world of the fixture was built earlier and is of no use here.
    const AutoPtr<IClone> stock = ObjModel::Factory().Find("SwapAgent"_id);
    ObjModel::Factory().ReplaceObject("SwapAgent"_id, Make<BareSwapAgent>());
    CapturedReports reports;
    const auto instancing = Make<LODInstancingWorld>();
    ObjModel::Factory().ReplaceObject("SwapAgent"_id, stock);
    EXPECT_THAT(reports.Errors(), ElementsAre(AllOf(HasSubstr("BareSwapAgent"), HasSubstr("\"UseStyleGraph\""))));
    // Making the world reported a single setting. The list is cleared so that the three names
    // looked for at the end must come from the draw.
    reports.Clear();

    const auto world = Make<Occurrences::OccurrenceFilterWorld>(Occurrences::ListOfOccurrenceWorld{instancing});
    const auto node = Candidate(mSquare, Material({1, 0, 0}));
    world->Add(node.Get());
    mPlain->Add(node.Get());
    // The agents are created after the stock one is back, so both pictures are drawn with the same
    // stock agents.
    const PixelImage expected = Draw(*mPlain, Agents());
    EXPECT_EQ(CountDifferences(Draw(*world, Agents()), expected), 0);
    for (const char* name : {"\"UseStyleGraph\"", "\"StyleGraph\"", "\"EnableComputeMissingChannel\""})
        EXPECT_THAT(reports.Errors(), Contains(AllOf(HasSubstr("BareSwapAgent"), HasSubstr(name))));
}

TEST_F(InstancedScene, APickFindsTheSceneNodeAndItsPath) {
    const auto leaf = Candidate(mSquare, Solid(kRed));
    const auto right = GroupOf(ListWorldOf(), {leaf}, At(10, 0));
    Add(GroupOf(ListWorldOf(), {leaf}, At(-10, 0)));
    Add(right);
    EXPECT_EQ(ExpectAlike(), 1);

    // The point lies in the copy that spans 10 to 13 in x and 0 to 3 in y. The pick must answer
    // the leaf of the scene and not the node that draws both copies. As the leaf is shared, only
    // the path tells which group was hit.
    ASSERT_THAT(PickedNodes(*mWorld, *RegionAt({11, 1.5f, 0})), ElementsAre(leaf.Get()));
    EXPECT_EQ(mHits[0]->HitPath()->RenderNode(), right.Get());
}

/// Leaves, and three tiers of groups that share them and each other. Everything lies on the pixel grid, and each
/// colour at a depth of its own, so that the order of drawing does not show.
class RandomEdits : public InstancedScene {
protected:
    // Tier 0 holds the leaves and tiers 1 to 3 hold the groups.
    static constexpr int kTiers = 4;

    RandomEdits() {
        // Effect and mesh are added in pairs, and the count so far becomes the depth: 0, 1 and 2.
        // One index then picks a colour together with its depth, which has to stay so wherever
        // either is chosen.
        for (const vec4f& color : {kRed, kGreen, kBlue}) {
            mEffects.push_back(Solid(color));
            mMeshes.push_back(QuadMesh({0, 0}, {2, 2}, static_cast<float>(mMeshes.size())));
        }
        for (int i = 0; i < 12; ++i)
            mTiers[0].push_back(NewLeaf(12));

        for (int tier = 1; tier < kTiers; ++tier)
            for (int i = 0; i < 4; ++i)
                mTiers[tier].push_back(GroupOf(i % 2 ? BSPWorldOf() : ListWorldOf(), {}, Somewhere(12)));
    }

    // The limit must not be zero. A plain remainder of the generator's output gives the same
    // sequence with every standard library, which std::uniform_int_distribution does not promise.
    int Below(std::size_t limit) { return static_cast<int>(mRandom() % limit); }

    mat4f Somewhere(int reach) {
        // Whole numbers from -reach to reach - 1. The x is drawn in a statement of its own because
        // C++ leaves the order of evaluating arguments open, and the sequence would otherwise
        // depend on the compiler.
        const int x = Below(2 * reach) - reach;
        return At(static_cast<float>(x), static_cast<float>(Below(2 * reach) - reach));
    }

    AutoPtr<ARenderNode> NewLeaf(int reach) {
        const int kind = Below(mEffects.size());
        return Candidate(mMeshes[kind], mEffects[kind], Somewhere(reach));
    }

    ARenderNode& AnyOf(int tier) { return *mTiers[tier][Below(mTiers[tier].size())]; }

    /// True when the link is there now. A null parent is the world.
    bool Toggle(const ARenderNode* parent, const ARenderNode& child) {
        // Erasing answers 1 for a link that was there, and the result is false. Otherwise it
        // answers 0, the link is entered, and the result is true. The set thus runs ahead of the
        // packets and describes the state after the next sync.
        return mLinks.erase({parent, &child}) == 0 && mLinks.emplace(parent, &child).second;
    }

    void ToggleChild() {
        // The child comes from a tier below that of the group, for example from tier 0 or 1 for a
        // group of tier 2, so no group can ever contain itself.
        const int tier = 1 + Below(kTiers - 1);
        auto& group = static_cast<GroupNode&>(AnyOf(tier));
        ARenderNode& child = AnyOf(Below(tier));

        const auto packet = Make<GroupChangePacket>(group);
        Toggle(&group, child) ? packet->ChildToAdd(&child) : packet->ChildToRemove(&child);
        mManager.ChangeNode(packet);
    }

    void Recolor(GeometryNode& leaf) {
        const int kind = Below(mEffects.size());
        // Effect and geometry change in one packet, which keeps each colour at its own depth.
        const auto packet = Make<ItemChangePacket>(leaf);
        packet->NewEffect(mEffects[kind].Get());
        packet->NewRenderGeometry(mMeshes[kind].Get());
        packet->SetFlags(ChangeFlags::Effect | ChangeFlags::Geometry);
        mManager.ChangeNode(packet);
    }

    void Edit() {
        ARenderNode& node = AnyOf(Below(kTiers));
        // Of nine equal chances, one each goes to moving, visibility, the host mark and
        // recolouring, two to the world's own children and three to the links between groups.
        // Nodes are shown twice as often as they are hidden, so the scene does not fade away.
        switch (Below(9)) {
        case 0: return mManager.ChangeNode(MovePacket(node, Somewhere(12)));
        case 1: return mManager.ChangeNode(PacketOf(node, Below(3) ? ChangeFlags::Show : ChangeFlags::Hide));
        case 2: return mManager.ChangeNode(PacketOf(node, ChangeFlags::SetHostMark));
        case 3: return Recolor(static_cast<GeometryNode&>(AnyOf(0)));
        case 4:
        case 5: return Toggle(nullptr, node) ? Add(&node) : Remove(&node);
        default: return ToggleChild();
        }
    }

    void Clear() {
        mWorld->Clear();
        mPlain->Clear();
        // Only the links from the world go. Groups keep their children when a world is cleared, so
        // those links must stay or later toggles would add a child twice.
        std::erase_if(mLinks, [](const auto& link) { return !link.first; });
    }

    std::mt19937 mRandom{20};
    std::vector<AutoPtr<EffectInstance>> mEffects;
    std::vector<AutoPtr<SimpleMesh>> mMeshes;
    std::array<ListOfNodes, kTiers> mTiers;
    std::set<std::pair<const ARenderNode*, const ARenderNode*>> mLinks;
};

TEST_F(RandomEdits, DrawAsInAPlainWorld) {
    constexpr int kFrames = 120;
    int draws = 0;
    // Stops after the first frame that fails, since later ones would only repeat the difference.
    for (int frame = 0; frame < kFrames && !HasFailure(); ++frame) {
        SCOPED_TRACE(frame);
        if (frame == kFrames / 3) Clear();
        for (int i = 0; i < 5; ++i)
            Edit();
        mManager.SyncChanges();

        // A steady influx, so that cells split after they have been drawn.
        for (int i = 0; frame > kFrames / 2 && i < 25; ++i)
            Add(NewLeaf(60));
        // Every odd frame is drawn with several threads, on the same cells that the even frames
        // use.
        draws = ExpectAlike(frame % 2 == 1);
    }
    // Frames 61 to 119 have added 25 leaves each, 1475 in all, so the root must have split. The
    // draws are those of the last frame alone, and fewer than one for every four members shows
    // that instancing still pays after all the edits.
    EXPECT_FALSE(mInstancing->RootCell().IsLeaf());
    EXPECT_LT(draws, mInstancing->RootCell().TotalMemberCount() / 4);
}

} // namespace
} // namespace QEL::Testing
