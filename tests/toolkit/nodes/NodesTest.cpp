#include <qel/agents/drawing/SwapAgent.h>
#include <qel/consolidation/buckets/ConsolidatedWorld.h>
#include <qel/consolidation/lod/LODConsolidatedWorld.h>
#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/objects/math/GridLocaleStrategy.h>
#include <qel/platform/objects/support/ScopeGuard.h>
#include <qel/toolkit/changes/GroupChangePacket.h>
#include <qel/toolkit/changes/NotifierList.h>
#include <qel/toolkit/nodes/FilterNode.h>
#include <qel/toolkit/nodes/RenderNodeList.h>
#include <qel/toolkit/occurrences/OccurrenceFilterWorld.h>
#include <qel/toolkit/worlds/ARenderList.h>
#include <qel/toolkit/worlds/BSPWorld.h>
#include <qel/toolkit/worlds/OrderedWorld.h>
#include <qel/toolkit/worlds/SingleNodeWorld.h>
#include <support/AllocationFaults.h>
#include <support/BoxedNode.h>
#include <support/CapturedReports.h>
#include <support/Geometry.h>
#include <support/LiveObjects.h>
#include <support/Meshes.h>
#include <support/PickTest.h>
#include <support/RunOnThreads.h>
#include <support/Scenes.h>
#include <support/StartedToolkit.h>

#include <gmock/gmock.h>

#include <algorithm>
#include <array>
#include <barrier>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <numeric>
#include <random>

namespace QEL::Graphics {
namespace {

using namespace Testing;

const SBox3 kUnitBox({0, 0, 0}, {1, 1, 1});

class Nodes : public testing::Test {
protected:
    GridLocaleStrategy mStrategy;
    AutoPtr<ADrawContext> mContext = Make<ADrawContext>();
};

mat4d PlacementOf(const TraversalState& state) {
    return ALocaleStrategy::WorldMatrix(SharedMatrix::ValuesOf(state.mpWorldMatrix.Get()), state.mpLocale);
}

TEST_F(Nodes, AFarNodeUnderARotatedGroupLandsWhereDoublePrecisionPutsIt) {
    const mat4d far = mat4d::Translation({1e9 + 0.25, 0, 0});
    const mat4f turn = mat4f::Rotation(2, 0.5f);
    const mat4d exact = far * mat4d(turn);

    const auto leaf = BoxNode();
    leaf->WorldMatrix(far, &mStrategy);
    const auto group = GroupOf(Make<BSPWorld>(), {leaf}, turn);

    const auto state = StateAt(*mContext, {group, leaf});
    EXPECT_TRUE(Near(PlacementOf(*state), exact, 1e-3));
    EXPECT_TRUE(Near(state->mWorldBox, kUnitBox.Transformed(exact), 1e-3));

    leaf->WorldMatrix(far, nullptr);
    EXPECT_FALSE(Near(PlacementOf(*StateAt(*mContext, {group, leaf})), exact, 10)) << "plain floats are off by tens";
}

TEST_F(Nodes, AGroupsBoxFollowsEveryKindOfMatrix) {
    const auto leaf = BoxNode();
    const auto group = GroupOf(Make<BSPWorld>(), {leaf});

    const mat4d far = mat4d::Translation({0, 3e8 + 0.5, 0});
    group->WorldMatrix(far, &mStrategy);
    EXPECT_TRUE(Near(group->WorldBox(), kUnitBox.Transformed(far), 1e-3));
    EXPECT_TRUE(Near(StateAt(*mContext, {group, leaf})->mWorldBox, kUnitBox.Transformed(far), 1e-3));

    group->WorldMatrix(MovedBy({2, 0, 0}).Get());
    EXPECT_TRUE(Near(group->WorldBox(), {{2, 0, 0}, {3, 1, 1}}));

    group->WorldMatrix(nullptr);
    EXPECT_TRUE(Near(group->WorldBox(), kUnitBox));
}

TEST_F(Nodes, AProjectiveMatrixThatIsNotFiniteGivesABoxOfNoNumberNotOneAtTheOrigin) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const auto& [row, value] : std::vector<std::pair<int, double>>{{0, inf}, {1, -inf}, {2, nan}, {3, inf}}) {
        mat4f matrix = mat4f::Translation({5, 0, 0});
        matrix[row][3] = float(value);
        const auto node = BoxNode();
        node->WorldMatrix(Make<SharedMatrix>(matrix).Get());
        const SBox3 box = node->WorldBox();
        EXPECT_TRUE(std::isnan(box.mMin.x) && std::isnan(box.mMax.z)) << row << ": " << box.mMin.x << " " << box.mMax.x;
    }
    mat4f finite = mat4f::Translation({5, 0, 0});
    finite[0][3] = 0.5f;
    const auto node = BoxNode();
    node->WorldMatrix(Make<SharedMatrix>(finite).Get());
    EXPECT_TRUE(Near(node->WorldBox(), kUnitBox.Transformed(finite), 1e-6));
}

TEST_F(Nodes, AGroupMeasuredDuringAWalkCountsEachMatrixOnce) {
    const auto inner = GroupOf(Make<ARenderList>(), {BoxNode()}, mat4f::Translation({10, 0, 0}));
    const auto outer = GroupOf(Make<ARenderList>(), {inner}, mat4f::Translation({0, 100, 0}));
    outer->WorldBox(kUnitBox);

    EXPECT_TRUE(Near(StateAt(*mContext, {outer, inner})->mWorldBox, {{10, 100, 0}, {11, 101, 1}}));
    EXPECT_TRUE(Near(inner->WorldBox(), {{10, 0, 0}, {11, 1, 1}}));
}

TEST_F(Nodes, AChildWithoutABoxLeavesItsGroupInPlaceAndUnsettled) {
    const auto pending = Make<GeometryNode>();
    const auto group = GroupOf(Make<ARenderList>(), {BoxNode(), pending}, mat4f::Translation({10, 0, 0}));
    EXPECT_TRUE(Near(StateAt(*mContext, {group})->mWorldBox, {{10, 0, 0}, {11, 1, 1}}));

    pending->RenderGeometry(BoxMesh({0, 0, 0}, {5, 5, 5}).Get());
    EXPECT_TRUE(Near(StateAt(*mContext, {group})->mWorldBox, {{10, 0, 0}, {15, 5, 5}}));
}

TEST_F(Nodes, ANodeWithoutABoxStillPassesOnItsMatrixUnlessTheHostObjects) {
    const auto node = NodeOf(nullptr, nullptr, mat4f::Scaling(2));
    const auto state = TraversalState::NewTraversalState();
    state->mWorldBox = kUnitBox;
    {
        const ScopedValue hook(ARenderNode::mRealizeBoxCB,
                               [](ADrawContext&, TraversalState&, ARenderNode*) { return EBoxStatus(7); });
        EXPECT_EQ(node->RealizeWorldBox(*mContext, *state), EBoxStatus(7));
        EXPECT_FALSE(state->mpWorldMatrix);
    }
    EXPECT_EQ(node->RealizeWorldBox(*mContext, *state), EBoxStatus::NoBox);
    EXPECT_EQ(state->mpWorldMatrix, node->WorldMatrix());
    EXPECT_EQ(state->mWorldBox, kUnitBox);
}

/// Of a class of its own, so that its box is placed the general way.
class DerivedNode final : public GeometryNode {};

TEST_F(Nodes, ANodeOfTheClassItselfIsPlacedAsADerivedOneIs) {
    const mat4d far = mat4d::Translation({1e9 + 0.25, 0, 0});
    const auto groupState = StateAt(*mContext, {GroupOf(Make<ARenderList>(), {BoxNode()}, mat4f::Scaling(2))});
    // The box, the node's matrix and locale, and the parent's matrix, each where the state can tell them apart.
    const auto place = [&](GeometryNode& node, int placing) {
        if (placing == 1) node.WorldMatrix(MovedBy({2, 3, 4}).Get());
        if (placing >= 2) node.WorldMatrix(far, &mStrategy);
    };
    for (const bool hasBox : {true, false}) {
        for (const int placing : {0, 1, 2}) {
            for (const bool underGroup : {false, true}) {
                for (const bool isKept : {true, false}) {
                    SCOPED_TRACE(testing::Message() << hasBox << placing << underGroup << isKept);
                    const auto itself = NodeOf(hasBox ? BoxMesh().Get() : nullptr);
                    const auto derived = Make<DerivedNode>();
                    derived->RenderGeometry(hasBox ? BoxMesh().Get() : nullptr);
                    place(*itself, placing);
                    place(*derived, placing);
                    if (isKept) {
                        itself->WorldBox();
                        derived->WorldBox();
                    }

                    const auto parent = underGroup ? groupState->Clone() : TraversalState::NewTraversalState();
                    const auto mine = TraversalState::NewUnsetState();
                    const auto theirs = TraversalState::NewUnsetState();
                    mine->BeginNode(*parent, *itself);
                    theirs->BeginNode(*parent, *derived);
                    EXPECT_EQ(itself->RealizeWorldBox(*mContext, *mine), derived->RealizeWorldBox(*mContext, *theirs));
                    EXPECT_EQ(mine->mWorldBox, theirs->mWorldBox);
                    EXPECT_EQ(mine->mpLocale, theirs->mpLocale);
                    EXPECT_EQ(SharedMatrix::ValuesOf(mine->mpWorldMatrix.Get()),
                              SharedMatrix::ValuesOf(theirs->mpWorldMatrix.Get()));
                    EXPECT_EQ(mine->mpWorldMatrix == itself->WorldMatrix(),
                              theirs->mpWorldMatrix == derived->WorldMatrix());
                }
            }
        }
    }
}

TEST_F(Nodes, TheHostIsAskedToRealizeOnlyWhatIsMissing) {
    const ScopedValue hook(GeometryNode::mRealizationCB,
                           [](ADrawContext&, TraversalState&, IteratorPtr&, GeometryNode* node) {
                               EXPECT_EQ(node->RenderGeometry(), nullptr);
                               node->RenderGeometry(BoxMesh().Get());
                               node->EffectInst(nullptr);
                           });
    const auto node = Make<GeometryNode>();
    IteratorPtr extra;
    for (int frame = 0; frame < 2; ++frame)
        node->RealizeNode(*mContext, *StateAt(*mContext, {node}), extra);

    EXPECT_EQ(node->WorldBox(), kUnitBox);
    EXPECT_EQ(node->VertexCountOfLOD(kFinestLOD), 24);
    EXPECT_EQ(node->VertexCountOfLOD(3), 0);
}

TEST_F(Nodes, TheHostAppliesItsAttributesInTheSwapAndHearsOfEachNodeThatGoes) {
    static std::vector<std::pair<const ARenderNode*, bool>> sGone;
    const ScopedValue applied(ARenderNode::mApplyAttributesCB,
                              [](ADrawContext&, TraversalState& state, ARenderNode*) { state.mPriority = 7; });
    const ScopedValue destroyed(ARenderNode::mDestroyCB,
                                [](ARenderNode* node) { sGone.emplace_back(node, node->AttributeList() != nullptr); });

    auto node = BoxNode();
    const ARenderNode* const address = node.Get();
    ASSERT_TRUE(node->AttributeList());
    {
        const auto state = StateAt(*mContext, {node});
        SwapAgent swap;
        IteratorPtr extra;
        swap.BeginPass(*mContext, nullptr, false);
        swap.Visit(*mContext, *state, extra);
        swap.EndPass(*mContext, nullptr);
        EXPECT_EQ(state->mPriority, 7);
        EXPECT_FALSE(state->mRenderItems.empty());
    }

    node.Reset();
    EXPECT_THAT(sGone, testing::ElementsAre(std::pair(address, true))) << "told while its cache stands";
}

TEST_F(Nodes, TheMatrixWithoutOriginIsComparedEntryByEntry) {
    const auto node = Make<GeometryNodeDouble>();
    node->RenderGeometry(BoxMesh().Get(), {100, 0, 0});
    node->WorldMatrix(mat4d::Scaling(2) * mat4d::Translation({3, 0, 0}), nullptr);
    const mat4f without = node->WorldMatrixWithoutOrigin();
    EXPECT_TRUE(node->WorldMatrixWithoutOriginIs(without));
    for (int entry = 0; entry < 16; ++entry) {
        mat4f other = without;
        other[entry / 4][entry % 4] += 1;
        EXPECT_FALSE(node->WorldMatrixWithoutOriginIs(other)) << entry;
    }

    const auto plain = Make<GeometryNode>();
    ASSERT_FALSE(plain->WorldMatrix());
    EXPECT_TRUE(plain->WorldMatrixWithoutOriginIs(mat4f()));
    EXPECT_FALSE(plain->WorldMatrixWithoutOriginIs(mat4f::Scaling(2)));
}

TEST_F(Nodes, TheGeometryOriginIsFoldedIntoTheMatrixAndCanBeTakenOutAgain) {
    const auto node = Make<GeometryNodeDouble>();
    node->RenderGeometry(BoxMesh().Get(), {100, 0, 0});
    node->WorldMatrix(mat4d::Scaling(2), nullptr);

    EXPECT_TRUE(Near(node->WorldBox(), {{200, 0, 0}, {202, 2, 2}}));
    EXPECT_TRUE(Near(mat4f(node->WorldMatrixWithoutOrigin()), mat4f::Scaling(2)));

    node->GeometryOffset({201, 1, 1});
    EXPECT_EQ(node->GeometryOrigin(), vec3d(100, 0, 0));

    // A far origin takes the node to another locale.
    node->WorldMatrix(mat4d::Scaling(2), &mStrategy);
    node->WorldBox();
    node->GeometryOffset({5e8 + 0.125, 0, 0});
    EXPECT_TRUE(Near(node->WorldBox(), {{1e9 + 0.25, 0, 0}, {1e9 + 2.25, 2, 2}}, 1e-3));
}

TEST_F(Nodes, PriorityZeroIsNoPriority) {
    const auto node = BoxNode();
    node->Priority(-3);
    EXPECT_EQ(node->Priority(), -3);
    EXPECT_TRUE(node->HasAny(NodeFlags::HasPriority));

    node->Priority(0);
    EXPECT_FALSE(node->HasAny(NodeFlags::HasPriority));
    EXPECT_FALSE(node->HasAttachments());
}

TEST_F(Nodes, AttachmentsOfEveryKindAreAddedReplacedAndRemovedAlike) {
    struct Owned : IDelete {
        explicit Owned(int* deleted) : mDeleted(deleted) {}
        ~Owned() override { ++*mDeleted; }
        int* mDeleted;
    };
    const UString* id = "Test.Attachment"_id;
    int deleted = 0;
    int plain = 0;
    const auto counted = Make<SharedMatrix>();

    const auto node = BoxNode();
    const auto set = [&](char kind, bool null) {
        switch (kind) {
        case 'p': node->SetAttachmentImp(id, null ? nullptr : static_cast<void*>(&plain)); break;
        case 'd': node->SetAttachmentImp(id, null ? nullptr : std::make_unique<Owned>(&deleted)); break;
        default: node->SetAttachmentImp(id, null ? nullptr : static_cast<ARefCounted*>(counted.Get())); break;
        }
    };
    const auto value = [&](char kind) -> const void* {
        switch (kind) {
        case 'p': return node->GetAttachmentVoidData(id);
        case 'd': return node->GetAttachmentIDeleteData(id);
        default: return node->GetAttachmentRefCountedData(id);
        }
    };
    for (const char kind : {'p', 'd', 'c'}) {
        SCOPED_TRACE(kind);
        // Absent: even null is added.
        set(kind, true);
        EXPECT_TRUE(node->HasAttachment(id));
        EXPECT_EQ(value(kind), nullptr);
        // Present: null removes it.
        set(kind, true);
        EXPECT_FALSE(node->HasAttachment(id));

        set(kind, false);
        const void* first = value(kind);
        EXPECT_NE(first, nullptr);
        set(kind, false);
        EXPECT_TRUE(node->HasAttachment(id));
        set(kind, true);
        EXPECT_FALSE(node->HasAttachment(id));
    }
    EXPECT_EQ(deleted, 2) << "the replaced and the removed owned attachment";
    EXPECT_EQ(counted->RefCount(), 1);

    // The setters that stand for a flag add nothing for null while the flag is clear.
    node->ClippingPlanes(nullptr);
    node->LocalGraphicScheme(nullptr);
    EXPECT_FALSE(node->HasAttachments());
}

// The sanitizers run this code several times slower; the time limits below part the costs they are
// set for from the far greater ones of the faults they catch.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kSanitizerSlowing = 10;
#else
constexpr int kSanitizerSlowing = 1;
#endif

// A host that lets a large scene go node by node, in whatever order, waits for each removal alone: neither the slots
// emptied before nor the nodes after the one removed may be walked each time. The copies that stay keep their order,
// and a node held twice gives up its first copy.
TEST(RenderNodeList, RemovingOneNodeOfALargeListCostsTheSameInAnyOrder) {
    constexpr int kNodes = 100'000;
    std::vector<AutoPtr<ARenderNode>> nodes;
    for (int index = 0; index < kNodes; ++index)
        nodes.push_back(BoxNode());
    std::vector<int> inOrder(kNodes);
    std::iota(inOrder.begin(), inOrder.end(), 0);
    std::vector<int> newestFirst(inOrder.rbegin(), inOrder.rend()), atRandom = inOrder;
    std::shuffle(atRandom.begin(), atRandom.end(), std::mt19937(41));

    for (const auto& [name, order] :
         {std::pair{"in order", &inOrder}, {"newest first", &newestFirst}, {"at random", &atRandom}}) {
        SCOPED_TRACE(name);
        const auto list = Make<ARenderList>();
        for (const AutoPtr<ARenderNode>& node : nodes)
            list->Add(node.Get());
        list->Add(nodes[0].Get());

        const auto start = std::chrono::steady_clock::now();
        for (const int index : *order)
            if (index % 1000 != 1) {
                ASSERT_TRUE(list->Remove(nodes[index].Get()));
            }
        // Over a second when each removal walked the list from its front; hundredths of one now.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300 * kSanitizerSlowing));

        std::vector<ISpatialNode*> kept;
        for (int index = 1; index < kNodes; index += 1000)
            kept.push_back(nodes[index].Get());
        kept.push_back(nodes[0].Get());
        EXPECT_THAT(Yielded(list->GetIterator()), testing::ElementsAreArray(kept));
    }
}

// A long list knows where its nodes lie across the closing of its gaps and the changes of its count.
TEST(RenderNodeList, ALongListFindsTheFirstCopyAfterCompressAndSetCount) {
    std::vector<AutoPtr<ARenderNode>> nodes;
    for (int index = 0; index < 100; ++index)
        nodes.push_back(BoxNode());
    RenderNodeList list;
    list.Reserve(400);
    for (int round = 0; round < 2; ++round)
        for (const AutoPtr<ARenderNode>& node : nodes)
            list.Add(*node);
    const auto holds = [&list](const std::vector<const ARenderNode*>& expected) {
        std::vector<const ARenderNode*> live;
        for (const AutoPtr<ARenderNode>& slot : list.Slots())
            if (slot) live.push_back(slot.Get());
        EXPECT_EQ(live, expected);
        EXPECT_EQ(list.LiveCount(), std::ssize(expected));
    };

    // Each node held twice: the first copy goes, then, after the gaps close, the second.
    for (int index = 0; index < 100; index += 2)
        ASSERT_TRUE(list.Remove(*nodes[index]));
    list.Compress();
    for (int index = 0; index < 100; index += 4)
        ASSERT_TRUE(list.Remove(*nodes[index]));
    std::vector<const ARenderNode*> expected;
    for (int index = 1; index < 100; index += 2)
        expected.push_back(nodes[index].Get());
    for (int index = 0; index < 100; ++index)
        if (index % 4 != 0) expected.push_back(nodes[index].Get());
    holds(expected);
    EXPECT_FALSE(list.Remove(*nodes[0]));
    EXPECT_FALSE(list.Contains(*nodes[0]));

    // Slots cut away take their nodes out of the search; a node added again joins the end.
    list.SetCount(50);
    expected.resize(50);
    list.Add(*nodes[3]);
    expected.push_back(nodes[3].Get());
    EXPECT_FALSE(list.Remove(*nodes[2]));
    ASSERT_TRUE(list.Remove(*nodes[3]));
    expected.erase(std::ranges::find(expected, nodes[3].Get()));
    ASSERT_TRUE(list.Remove(*nodes[3]));
    expected.pop_back();
    holds(expected);
    EXPECT_FALSE(list.Contains(*nodes[3]));
}

TEST(RenderNodeList, SetCountZeroFillsUpToTheCapacityAndReleasesFromTheLastSlot) {
    const auto a = BoxNode();
    const auto b = BoxNode();
    const auto c = BoxNode();
    RenderNodeList list;
    list.Reserve(8);
    for (ARenderNode* node : {a.Get(), b.Get(), c.Get()})
        list.Add(*node);
    list.Remove(*b);

    const struct {
        int count;
        int slots;
        int live;
    } cases[] = {{-1, 3, 2}, {9999, 3, 2}, {6, 6, 2}, {2, 2, 1}, {0, 0, 0}};
    for (const auto& [count, slots, live] : cases) {
        list.SetCount(count);
        EXPECT_EQ(list.Count(), slots) << count;
        EXPECT_EQ(list.LiveCount(), live) << count;
        EXPECT_GE(list.Capacity(), 8);
        for (int slot = 3; slot < list.Count(); ++slot)
            EXPECT_EQ(list.Slots()[slot], nullptr);
    }
    for (const ARenderNode* node : {a.Get(), b.Get(), c.Get()})
        EXPECT_EQ(node->RefCount(), 1);

    // The nodes go from the last slot down.
    std::vector<const ARenderNode*> order;
    const ScopeGuard restore([hook = ARenderNode::mDestroyCB] { ARenderNode::mDestroyCB = hook; });
    static std::vector<const ARenderNode*>* sOrder = nullptr;
    sOrder = &order;
    ARenderNode::mDestroyCB = [](ARenderNode* node) { sOrder->push_back(node); };
    std::vector<const ARenderNode*> added;
    for (int index = 0; index < 3; ++index) {
        const auto node = BoxNode();
        added.insert(added.begin(), node.Get());
        list.Add(*node);
    }
    list.SetCount(0);
    EXPECT_EQ(order, added);
}

// A destruction hook that removes a node while the count falls finds the list consistent, and so does every search
// after: the slots cut away after the hook hold nothing that a search can find.
TEST(RenderNodeList, ARemovalFromADestructionHookDuringSetCountLeavesNoSlotCutAwayFindable) {
    std::vector<AutoPtr<ARenderNode>> held;
    RenderNodeList list;
    list.Reserve(200);
    for (int index = 0; index < 200; ++index) {
        const auto node = BoxNode();
        list.Add(*node);
        if (index != 99) held.push_back(node); // the list alone holds the node of slot 99
    }

    const ScopeGuard restore([hook = ARenderNode::mDestroyCB] { ARenderNode::mDestroyCB = hook; });
    static RenderNodeList* sList = nullptr;
    static ARenderNode* sToRemove = nullptr;
    sList = &list;
    sToRemove = held[0].Get();
    ARenderNode::mDestroyCB = [](ARenderNode*) {
        if (sToRemove) {
            EXPECT_TRUE(sList->Remove(*std::exchange(sToRemove, nullptr)));
        }
    };
    list.SetCount(10);
    EXPECT_EQ(sToRemove, nullptr);

    EXPECT_EQ(list.Count(), 10);
    EXPECT_EQ(list.LiveCount(), 9);
    EXPECT_FALSE(list.Contains(*held[0]));
    for (const int index : {10, 50, 98}) {
        EXPECT_FALSE(list.Contains(*held[index])) << index;
        EXPECT_FALSE(list.Remove(*held[index])) << index;
    }
    EXPECT_TRUE(list.Remove(*held[5]));
    EXPECT_EQ(list.LiveCount(), 8);
}

TEST_F(Nodes, AGroupAnswersWhatItsWorldAnswers) {
    struct FullWorld : SingleNodeWorld {
        bool AddNode(ARenderNode*) override { return false; }
    };
    const auto child = BoxNode();
    EXPECT_FALSE(Make<GroupNode>()->AddChild(child.Get(), true));

    const auto full = GroupOf(Make<FullWorld>(), {});
    const auto empty = GroupOf(Make<BSPWorld>(), {});
    for (const bool notify : {false, true}) {
        EXPECT_FALSE(full->AddChild(child.Get(), notify));
        EXPECT_FALSE(empty->RemoveChild(child.Get(), notify));
    }
    NotifierList::ForEach(*child, [](DependencyNotifier&) { ADD_FAILURE() << "a refused child is followed"; });

    const auto group = GroupOf(Make<ARenderList>(), {child});
    EXPECT_THAT(Yielded(group->GetIterator(ESceneFilter::Selection)), testing::ElementsAre(child.Get()));
    EXPECT_THAT(Yielded(Make<FilterNode>(child)->GetIterator()), testing::ElementsAre(child.Get()));
}

TEST_F(Nodes, RemovingTheLastReferenceToANodeIsSafe) {
    const LiveObjects<GeometryNode> nodes;

    const auto group = GroupOf(Make<BSPWorld>(), {});
    auto* child = new GeometryNode;
    group->AddChild(child, true);
    EXPECT_TRUE(group->RemoveChild(child, true));

    const auto world = Make<SingleNodeWorld>();
    world->SupportsNotification(true);
    child = new GeometryNode;
    world->Add(child);
    EXPECT_TRUE(world->Remove(child));
    EXPECT_EQ(nodes.Added(), 0);
}

TEST_F(Nodes, ThreadsMayMeasureGroupsThatShareTheirChildren) {
    const auto shared = Make<ARenderList>();
    for (int i = 0; i < 50; ++i)
        shared->Add(BoxNode({float(i), 0, 0}).Get());

    ListOfNodes groups;
    for (int i = 0; i < 8; ++i)
        groups.push_back(GroupOf(shared, {}));

    RunOnThreads(8, [&](int thread) {
        const auto& group = groups[thread];
        const SBox3 box = thread % 2 ? group->WorldBox() : StateAt(*Make<ADrawContext>(), {group})->mWorldBox;
        EXPECT_EQ(box, SBox3({0, 0, 0}, {50, 1, 1}));
    });
}

TEST_F(Nodes, ThreadsMayMakeAndDropGroupsOfAWorldThatTheyShareButDoNotChange) {
    const auto shared = Make<BSPWorld>();
    // The host's own group follows the children, so that each group that goes walks their notifiers.
    const auto keeper = Make<GroupNode>();
    keeper->World(shared.Get());
    ListOfNodes children;
    for (int i = 0; i < 4; ++i) {
        children.push_back(BoxNode({float(i), 0, 0}));
        ASSERT_TRUE(keeper->AddChildAndNotifier(children.back().Get()));
    }

    // Each thread's group lies in a world of the thread's own.
    RunOnThreads(8, [&](int) {
        for (int round = 0; round < 400; ++round) {
            const auto group = Make<GroupNode>();
            group->World(shared.Get());
            Make<BSPWorld>()->Add(group.Get());
        }
    });

    int others = 0;
    keeper->ForEachSharingGroup([&](BaseGroupNode&) { ++others; });
    EXPECT_EQ(others, 0);
    for (const auto& child : children) {
        int followUps = 0;
        NotifierList::ForEach(*child, [&](DependencyNotifier& notifier) { followUps += notifier.Group() != nullptr; });
        EXPECT_EQ(followUps, 1);
    }
}

/// Worlds 0 to n - 1, each holding a group that shows the next; the last world's group shows none yet. Another group
/// shows the last world from outside the chain.
struct ChainOfGroups {
    explicit ChainOfGroups(int length) {
        for (int i = 0; i < length; ++i) {
            worlds.push_back(Make<BSPWorld>());
            groups.push_back(Make<GroupNode>());
            worlds.back()->Add(groups.back().Get());
        }
        for (int i = 0; i + 1 < length; ++i)
            EXPECT_TRUE(groups[i]->World(worlds[i + 1].Get()));
        EXPECT_TRUE(outside->World(worlds.back().Get()));
        EXPECT_TRUE(showsTheFirst->World(worlds.front().Get()));
    }
    std::vector<AutoPtr<BSPWorld>> worlds;
    std::vector<AutoPtr<GroupNode>> groups;
    AutoPtr<GroupNode> outside = Make<GroupNode>();
    AutoPtr<GroupNode> showsTheFirst = Make<GroupNode>();
};

TEST(GroupCycles, AWorldThatWouldHoldItselfIsRefusedOnEveryRoadWithNothingChanged) {
    const std::vector<std::pair<const char*, std::function<bool(ChainOfGroups&)>>> roads = {
        {"the last group shows the first world",
         [](ChainOfGroups& c) { return c.groups.back()->World(c.worlds[0].Get()); }},
        {"the last world takes the first world's group",
         [](ChainOfGroups& c) { return c.worlds.back()->Add(c.showsTheFirst.Get()); }},
        {"the last world takes the first world's group directly",
         [](ChainOfGroups& c) { return c.worlds.back()->AddNode(c.showsTheFirst.Get()); }},
        {"a group adds it to the last world",
         [](ChainOfGroups& c) { return c.outside->AddChild(c.showsTheFirst.Get(), false); }},
        {"a group adds and follows it",
         [](ChainOfGroups& c) { return c.outside->AddChild(c.showsTheFirst.Get(), true); }},
        {"a group's packet adds it",
         [](ChainOfGroups& c) {
             const auto packet = Make<GroupChangePacket>(*c.outside);
             packet->ChildToAdd(c.showsTheFirst.Get());
             packet->UpdateNode();
             return c.worlds.back()->Count() != 1;
         }},
    };
    for (const int length : {1, 2, 5})
        for (const auto& [road, close] : roads) {
            SCOPED_TRACE(testing::Message() << road << ", chain of " << length);
            ChainOfGroups chain(length);
            const CapturedReports reports;
            EXPECT_FALSE(close(chain));
            EXPECT_THAT(reports.Errors(), testing::ElementsAre(testing::HasSubstr("cannot")));
            EXPECT_EQ(chain.groups.back()->World(), nullptr);
            EXPECT_EQ(chain.worlds.back()->Count(), 1);
            NotifierList::ForEach(*chain.showsTheFirst, [](DependencyNotifier& notifier) {
                EXPECT_TRUE(notifier.IsRemoved()) << "a follow-up of a child that was never added";
            });
            // Still a tree: it measures itself.
            EXPECT_TRUE(chain.worlds[0]->WorldBox(0).IsEmpty());
        }
}

// Groups nested as deep as a scene read from a file may nest them, each in the world of the one above, are let go
// without taking stack for every level, and leave no record behind that a new nesting would trip on.
TEST(GroupCycles, AChainOfAHundredThousandNestedGroupsIsLetGoWhole) {
    const LiveObjects live;
    const auto nest = [](int depth) {
        auto top = Make<ARenderList>();
        for (int level = 0; level < depth; ++level) {
            const auto group = Make<GroupNode>();
            EXPECT_TRUE(group->World(top.Get()));
            top = Make<ARenderList>();
            EXPECT_TRUE(top->Add(group.Get()));
        }
        return top;
    };
    auto top = nest(100'000);
    EXPECT_EQ(live.Added(), 200'001);
    top.Reset();
    EXPECT_EQ(live.Added(), 0);

    top = nest(3);
    EXPECT_EQ(live.Added(), 7);
}

// A reader that fills a scene from the top puts each group into the world of the one above before the group has a
// world of its own: the question whether the new world lies above the group may not climb the whole chain each time.
TEST(GroupCycles, AChainBuiltFromTheTopDownCostsNoMoreForEachLevelThanTheFirst) {
    std::vector<AutoPtr<BSPWorld>> worlds{Make<BSPWorld>()};
    const auto start = std::chrono::steady_clock::now();
    for (int level = 0; level < 20'000; ++level) {
        const auto group = Make<GroupNode>();
        ASSERT_TRUE(worlds.back()->Add(group.Get()));
        worlds.push_back(Make<BSPWorld>());
        ASSERT_TRUE(group->World(worlds.back().Get()));
        worlds.back()->Add(BoxNode().Get());
    }
    // Climbing to the top at every level took minutes; a step for each level takes well under a second.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3 * kSanitizerSlowing));

    // And the chain is still known from end to end.
    const CapturedReports reports;
    const auto closing = Make<GroupNode>();
    ASSERT_TRUE(closing->World(worlds.front().Get()));
    EXPECT_FALSE(worlds.back()->Add(closing.Get()));
    EXPECT_THAT(reports.Errors(), testing::SizeIs(1));
}

using WorldKinds = std::vector<std::pair<const char*, std::function<AutoPtr<AWorld>()>>>;

/// The worlds that merge or filter what they are given; they make their agents through the started library.
WorldKinds MergingWorlds() {
    return {
        {"merged in buckets", [] { return AutoPtr<AWorld>(Make<ConsolidatedWorld>(nullptr)); }},
        {"merged by cells", [] { return AutoPtr<AWorld>(Make<LODConsolidatedWorld>()); }},
        {"occurrence filter",
         [] {
             return AutoPtr<AWorld>(Make<Occurrences::OccurrenceFilterWorld>(
                 Occurrences::ListOfOccurrenceWorld{Make<LODConsolidatedWorld>()}));
         }},
    };
}

// A host may fill a world of the library through its own `AddNode`, as a reader does: the world notes the groups so,
// and a loop closed afterwards, or by the direct add itself, is refused as on the other roads, instead of hanging the
// next measure or walk.
TEST(GroupCycles, AWorldFilledDirectlyKnowsItsGroups) {
    // The merging and occurrence worlds make their agents through the started library.
    const StartedToolkit toolkit;
    WorldKinds kinds = {
        {"BSP world", [] { return AutoPtr<AWorld>(Make<BSPWorld>()); }},
        {"render list", [] { return AutoPtr<AWorld>(Make<ARenderList>()); }},
        {"ordered world", [] { return AutoPtr<AWorld>(Make<OrderedWorld>(4, 2)); }},
        {"single-node world", [] { return AutoPtr<AWorld>(Make<SingleNodeWorld>()); }},
    };
    const WorldKinds merging = MergingWorlds();
    kinds.insert(kinds.end(), merging.begin(), merging.end());
    for (const auto& [kind, make] : kinds) {
        SCOPED_TRACE(kind);
        const auto top = make(), inner = make();
        const auto group = Make<GroupNode>(), innerGroup = Make<GroupNode>();
        const CapturedReports reports;
        ASSERT_TRUE(top->AddNode(group.Get()));
        ASSERT_TRUE(group->World(inner.Get()));
        EXPECT_FALSE(inner->AddNode(group.Get())) << "the group shows the world";
        EXPECT_EQ(inner->Count(), kind == std::string("ordered world") ? -1 : 0) << "the world does not count";
        ASSERT_TRUE(inner->AddNode(innerGroup.Get()));
        EXPECT_FALSE(innerGroup->World(top.Get())) << "the world lies above the group";
        EXPECT_THAT(reports.Errors(), testing::SizeIs(2));
        EXPECT_EQ(innerGroup->World(), nullptr);
        EXPECT_TRUE(top->WorldBox(0).IsEmpty());

        // Once the world has let it go, the group may show the world above, as often as it is added and let go.
        if (inner->RemoveNode(innerGroup.Get())) {
            EXPECT_TRUE(innerGroup->World(top.Get()));
            EXPECT_THAT(reports.Errors(), testing::SizeIs(2));
        }
    }
}

// A merging or filtering world filled directly notes each copy of a group once, forgets one copy for each that it lets
// go, and all of them when it is cleared: the group may show a world above only once no copy is left.
TEST(GroupCycles, AMergingWorldFilledDirectlyForgetsEachCopyAsItGoes) {
    const StartedToolkit toolkit;
    for (const auto& [kind, make] : MergingWorlds()) {
        SCOPED_TRACE(kind);
        const auto top = make(), inner = make();
        const auto holder = Make<GroupNode>(), group = Make<GroupNode>();
        ASSERT_TRUE(top->AddNode(holder.Get()));
        ASSERT_TRUE(holder->World(inner.Get()));
        const CapturedReports reports;

        ASSERT_TRUE(inner->AddNode(group.Get()));
        ASSERT_TRUE(inner->Add(group.Get()));
        ASSERT_TRUE(inner->RemoveNode(group.Get()));
        ASSERT_FALSE(group->World(top.Get())) << "one copy is left";
        ASSERT_TRUE(inner->Remove(group.Get()));
        EXPECT_TRUE(group->World(top.Get())) << "no copy is left";
        ASSERT_TRUE(group->World(nullptr));

        ASSERT_TRUE(inner->AddNode(group.Get()));
        ASSERT_TRUE(inner->AddNode(group.Get()));
        inner->Clear();
        EXPECT_TRUE(group->World(top.Get())) << "cleared";
        EXPECT_THAT(reports.Errors(), testing::SizeIs(1));
    }
}

// A library of parts is shown by as many groups as the scene places it: each that comes or goes may not go through all
// the others, to tell them that they share, to choose one to follow its children, or to leave their records.
TEST(GroupCycles, AHundredThousandGroupsOfOneWorldComeAndGoEachInAStep) {
    // Made before the count starts: the first box makes what every box shares.
    const auto part = Make<BSPWorld>();
    part->Add(BoxNode().Get());
    const LiveObjects live;
    const auto start = std::chrono::steady_clock::now();
    {
        auto scene = Make<BSPWorld>();
        for (int placed = 0; placed < 100'000; ++placed) {
            const auto group = Make<GroupNode>();
            ASSERT_TRUE(group->World(part.Get()));
            ASSERT_TRUE(scene->Add(group.Get()));
        }
        scene.Reset();
    }
    // Seconds when each went through the others, a tenth of one now.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1 * kSanitizerSlowing));
    EXPECT_EQ(live.Added(), 0);
}

// A copy of a list holds the groups of the list as well, and knows them as the list does: a loop closed through the
// copy is refused, and a group that only the copy held may show the copy's world once the copy has gone.
TEST(GroupCycles, ACopyOfAListKnowsTheGroupsThatItShares) {
    const auto below = Make<BSPWorld>();
    below->Add(BoxNode().Get());
    const auto held = Make<GroupNode>(), closing = Make<GroupNode>();
    ASSERT_TRUE(held->World(below.Get()));
    const auto list = Make<ARenderList>(nullptr, ARenderList::AccelerationType::BSP);
    ASSERT_TRUE(list->Add(held.Get()));
    auto copy = AutoPtr<ARenderList>(Make<ARenderList>(*list));
    ASSERT_TRUE(list->Remove(held.Get()));

    const CapturedReports reports;
    ASSERT_TRUE(closing->World(copy.Get()));
    EXPECT_FALSE(below->Add(closing.Get())) << "the copy holds a group that shows the world";
    EXPECT_THAT(reports.Errors(), testing::SizeIs(1));

    ASSERT_TRUE(closing->World(nullptr));
    copy.Reset();
    EXPECT_TRUE(held->World(list.Get()));
    EXPECT_THAT(reports.Errors(), testing::SizeIs(1));
}

// An add that runs out of memory on the way leaves the world as it would any other add: the group's worlds and the
// world's record of groups agree, so that a world that lets go of everything lets go of the group, and a direct add of
// the same group afterwards is noted, and a loop closed through it refused.
TEST(GroupCycles, AnAddThatRanOutOfMemoryLeavesTheRecordsAgreeingAndTheNextDirectAddNoted) {
    int thrown = 0;
    // An empty world, too, forgets at its `Clear` what it had noted of the group.
    for (const bool empty : {false, true})
        for (const bool notifies : {false, true})
            for (std::size_t allowed = 0; allowed < 40; ++allowed) {
                SCOPED_TRACE(testing::Message()
                             << "empty " << empty << ", notifies " << notifies << ", allowed " << allowed);
                const auto world = Make<BSPWorld>(), above = Make<BSPWorld>();
                world->SupportsNotification(notifies);
                if (!empty) world->Add(BoxNode().Get());
                const auto group = Make<GroupNode>(), closing = Make<GroupNode>();
                ASSERT_TRUE(group->World(above.Get()));
                bool threw = false;
                {
                    const auto out = MemoryRunsOut::AfterAllocations(allowed);
                    threw = HasThrown([&] { world->Add(group.Get()); });
                }
                if (!threw) continue;
                ++thrown;

                world->Clear();
                const CapturedReports reports;
                EXPECT_TRUE(group->World(world.Get())) << "the world has let go of the group";
                ASSERT_TRUE(group->World(above.Get()));
                ASSERT_TRUE(world->AddNode(group.Get()));
                ASSERT_TRUE(closing->World(world.Get()));
                EXPECT_FALSE(above->Add(closing.Get())) << "the world holds a group that shows the world above";
                EXPECT_THAT(reports.Errors(), testing::SizeIs(1));
            }
    EXPECT_GT(thrown, 2);
}

TEST(GroupCycles, AGroupThatAWorldHasLetGoMayShowIt) {
    const auto removed = Make<BSPWorld>(), cleared = Make<BSPWorld>();
    const auto single = Make<SingleNodeWorld>();
    const auto first = Make<GroupNode>(), second = Make<GroupNode>(), third = Make<GroupNode>();
    removed->Add(first.Get());
    ASSERT_TRUE(removed->Remove(first.Get()));
    cleared->Add(second.Get());
    cleared->Clear();
    single->Add(third.Get());
    single->Add(BoxNode().Get());

    const CapturedReports reports;
    EXPECT_TRUE(first->World(removed.Get()));
    EXPECT_TRUE(second->World(cleared.Get()));
    EXPECT_TRUE(third->World(single.Get()));
    // Shown, and so no longer placed in them again.
    EXPECT_FALSE(removed->Add(first.Get()));
    EXPECT_THAT(reports.Errors(), testing::SizeIs(1));
}

TEST(GroupCycles, AGroupThatASingleNodeWorldTookTwiceAndThenLetGoMayShowIt) {
    const auto single = Make<SingleNodeWorld>();
    const auto group = Make<GroupNode>();
    single->Add(group.Get());
    single->Add(group.Get());
    single->Add(BoxNode().Get());

    const CapturedReports reports;
    EXPECT_TRUE(group->World(single.Get()));
    EXPECT_THAT(reports.Errors(), testing::IsEmpty());
}

TEST(GroupCycles, TwoThreadsCannotEachCloseHalfOfALoop) {
    // The first group is in the first world and shows the second, the second group the other way round; the first
    // thread makes or undoes the first of those links, the second thread the other.
    for (const bool byShowing : {false, true}) {
        SCOPED_TRACE(byShowing ? "a group shows a world meanwhile" : "both worlds take a group");
        const auto worlds = std::array{Make<BSPWorld>(), Make<BSPWorld>()};
        const auto groups = std::array{Make<GroupNode>(), Make<GroupNode>()};
        ASSERT_TRUE(groups[1]->World(worlds[0].Get()));
        if (byShowing)
            worlds[0]->Add(groups[0].Get());
        else
            ASSERT_TRUE(groups[0]->World(worlds[1].Get()));
        const auto link = [&](int side, bool made) {
            if (side == 0 && byShowing) return groups[0]->World(made ? worlds[1].Get() : nullptr);
            return made ? worlds[side]->Add(groups[side].Get()) : worlds[side]->Remove(groups[side].Get());
        };

        constexpr int kRounds = 5000;
        std::array<std::array<bool, kRounds>, 2> linked{};
        std::barrier step(2);
        const CapturedReports reports;
        RunOnThreads(2, [&](int side) {
            for (int round = 0; round < kRounds; ++round) {
                step.arrive_and_wait();
                linked[side][round] = link(side, true);
                step.arrive_and_wait();
                if (linked[side][round]) link(side, false);
            }
        });
        for (int round = 0; round < kRounds; ++round)
            ASSERT_FALSE(linked[0][round] && linked[1][round]) << "both made in round " << round;
    }
}

/// Runs `report` for each report while it lives.
class ReportRunner final : private IReportHandler {
public:
    explicit ReportRunner(std::function<void()> report)
        : mReport(std::move(report)), mPrevious(ObjModel::SetReportHandler(this)) {}
    ReportRunner(const ReportRunner&) = delete;
    ReportRunner& operator=(const ReportRunner&) = delete;
    ~ReportRunner() { ObjModel::SetReportHandler(mPrevious); }

private:
    void Report(EReportKind, std::wstring_view, std::wstring_view) override { mReport(); }

    std::function<void()> mReport;
    IReportHandler* mPrevious;
};

TEST(GroupCycles, AHandlerOfTheRefusalMayMakeAndDropGroups) {
    const auto world = Make<BSPWorld>(), elsewhere = Make<BSPWorld>();
    const auto group = Make<GroupNode>();
    world->Add(group.Get());

    int reports = 0;
    const ReportRunner runner([&] {
        ++reports;
        const auto made = Make<GroupNode>();
        EXPECT_TRUE(made->World(elsewhere.Get()));
    });
    EXPECT_FALSE(group->World(world.Get()));
    const auto showsTheWorld = Make<GroupNode>();
    ASSERT_TRUE(showsTheWorld->World(world.Get()));
    EXPECT_FALSE(world->Add(showsTheWorld.Get()));
    EXPECT_EQ(reports, 2);
}

class GroupsInWorlds : public PickTest {};

TEST_F(GroupsInWorlds, AGroupOfANodeWhoseBoxIsNotANumberIsDrawnAndPickedAsTheNodeIsInEveryWorld) {
    // Nodes far to the right fill the trees, so that no cell of theirs holds the one whose box has faces of no number.
    ListOfNodes far;
    for (int i = 0; i < 40; ++i)
        far.push_back(BoxNode({100.0f + float(i % 8) * 2, float(i / 8) * 2, 0}));
    const auto lost = NodeOf(QuadMesh({-4, -4}, {4, 4}), Solid(kRed));
    lost->WorldBox(SBox3({-4, NAN, 0}, {4, NAN, 0}));
    // A sibling above, in view, that would give the group a sound box which does not hold the node.
    const auto above = NodeOf(QuadMesh({-30, 20}, {-22, 28}), Solid(kGreen));
    // A quarter turn carries y into x, where a face of no number would leave the group's box empty.
    const mat4f turn = mat4f::Rotation(2, float(std::numbers::pi / 2));
    const AutoPtr<ARenderNode> forms[] = {lost, GroupOf(ListWorldOf(), {lost}), GroupOf(ListWorldOf(), {lost, above}),
                                          GroupOf(ListWorldOf(), {lost}, turn),
                                          GroupOf(ListWorldOf(), {GroupOf(ListWorldOf(), {lost})}, turn)};

    for (std::size_t form = 0; form < std::size(forms); ++form) {
        ListOfNodes nodes = far;
        nodes.push_back(forms[form]);
        const auto worlds = WorldsOfEveryKindOf(nodes);
        for (std::size_t world = 0; world < worlds.size(); ++world) {
            Draw(*worlds[world]);
            EXPECT_EQ(ColorAt({0, 0, 0}), kRed) << form << " " << world;
            for (const bool hardware : {false, true}) {
                mSelection.mHardwarePick = hardware;
                mSelection.mRerenderPickBuffer = true;
                EXPECT_THAT(PickedNodes(*worlds[world], *RegionAt({0, 0, 0})), testing::ElementsAre(lost.Get()))
                    << form << " " << world << " " << hardware;
            }
        }
    }
}

// A host may fill a group's world directly until the first frame, also after the group has joined a world: that world
// files the group by the box that it has then, and a tree that kept the empty one would cull the group with the cell.
TEST_F(GroupsInWorlds, AGroupWhoseWorldIsFilledAfterItJoinedIsDrawnInTheFirstFrame) {
    for (const bool listWorld : {false, true}) {
        for (const bool sharedWorld : {false, true}) {
            SCOPED_TRACE(testing::Message() << "list world " << listWorld << ", shared " << sharedWorld);
            const AutoPtr<IWorld> child = listWorld ? ListWorldOf() : AutoPtr<IWorld>(Make<BSPWorld>());
            const auto root = Make<BSPWorld>();
            // Far out of view, so that the root's cell is culled unless it holds the group's box.
            root->Add(BoxNode({1000, 0, 0}).Get());
            const auto group = GroupOf(child, {});
            const auto sharer = GroupOf(child, {}, mat4f::Translation({20, 0, 0}));
            root->Add(group.Get());
            if (sharedWorld) root->Add(sharer.Get());

            child->Add(NodeOf(QuadMesh({-4, -4}, {4, 4}), Solid(kRed)).Get());
            Draw(*root);
            EXPECT_EQ(ColorAt({0, 0, 0}), kRed);
            EXPECT_EQ(ColorAt({20, 0, 0}), sharedWorld ? kRed : kBlack);
        }
    }
}

} // namespace
// A world that places one group over and over, and goes while the group lives on, lets go of each copy in a step,
// and the group still knows the other worlds that hold it, as often as they do.
TEST(GroupCycles, AWorldThatHeldOneGroupAHundredThousandTimesLetsItGoInAStep) {
    const auto part = Make<BSPWorld>(), kept = Make<BSPWorld>();
    part->Add(BoxNode().Get());
    const auto group = Make<GroupNode>(), closing = Make<GroupNode>();
    ASSERT_TRUE(group->World(part.Get()));
    ASSERT_TRUE(kept->Add(group.Get()));
    auto scene = Make<BSPWorld>();
    for (int placed = 0; placed < 200'000; ++placed)
        ASSERT_TRUE(scene->Add(group.Get()));
    ASSERT_TRUE(kept->Add(group.Get()));

    const auto start = std::chrono::steady_clock::now();
    scene.Reset();
    // More than a second when each copy moved the others along.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100 * kSanitizerSlowing));

    ASSERT_TRUE(closing->World(kept.Get()));
    const CapturedReports reports;
    for (int copies = 2; copies > 0; --copies) {
        EXPECT_FALSE(part->Add(closing.Get())) << copies << " copies in the world that the group above shows";
        ASSERT_TRUE(kept->Remove(group.Get()));
    }
    EXPECT_THAT(reports.Errors(), testing::SizeIs(2));
    EXPECT_TRUE(part->Add(closing.Get()));
}

} // namespace QEL::Graphics
