/*
 * Checks how traversal states are pooled, copied, matched, drawn and sorted. `Trail` writes each
 * hook called on it into a string, so a single comparison shows which hooks ran and in what order,
 * while `ProbeItem` lets a test watch a draw call from inside. The single-state tests share a
 * fixture with a fresh drawing context; the list tests extend it with one list, whose states carry
 * their arrival number as priority. A state that is dropped goes back to a pool, so much of the
 * checking is about what a reused state must no longer show.
 */
#include <qel/toolkit/traversal/TraversalStateList.h>

#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/meshes/RenderItem.h>
#include <qel/platform/objects/support/ScopeGuard.h>
#include <qel/platform/objects/system/ObjModel.h>
#include <qel/toolkit/traversal/Occurrence.h>
#include <qel/toolkit/traversal/SelectionState.h>
#include <qel/toolkit/worlds/SingleNodeWorld.h>
#include <support/Geometry.h>
#include <support/LiveObjects.h>
#include <support/RunOnThreads.h>
#include <support/Scenes.h>
#include <support/StartedToolkit.h>

#include <gmock/gmock.h>

#include <set>

namespace QEL::Graphics {
namespace {

using namespace Testing;
using testing::ElementsAre;

class TraversalStates : public ToolkitTest {
protected:
    // GoogleTest builds the fixture anew for each test, so priority, colour override and abort
    // flag set on this context don't leak from one test into the next. Within a test they do
    // persist.
    AutoPtr<ADrawContext> mContext = Make<ADrawContext>();
};

/// Keeps the story of how it came about.
class Trail : public Identified<Trail, ClientTraversalState, "Trail"> {
public:
    // Carries nothing over: the new trail says "start" whatever this one has been through. The
    // source's story arrives only with the reset or copy that follows.
    AutoPtr<ClientTraversalState> Acquire() const override { return Make<Trail>(); }
    // The result is the source's story plus one word; what the target said before is lost. A
    // target that was used earlier therefore ends up with the same text as a new one.
    void Reset(const ClientTraversalState& source) override { Continue(source, "reset"); }
    void CopyFrom(const ClientTraversalState& source) override { Continue(source, "copy"); }
    void CopyItemState(const ClientTraversalState& source, int item) override {
        Continue(source, "item" + std::to_string(item));
    }
    void Merge(ADrawContext&, TraversalState&, const ClientTraversalState& source) override {
        Continue(source, "merge");
    }
    // Drawing has no source, so this adds to the trail's own story instead of replacing it.
    void Activate(ADrawContext&) override { story += " draw"; }
    void Clear() override { story.clear(); }

    std::string story = "start";

private:
    // The cast is unchecked, so `source` must be a `Trail`. This holds as long as client states
    // are matched by class before a hook is called.
    void Continue(const ClientTraversalState& source, const std::string& step) {
        story = static_cast<const Trail&>(source).story + " " + step;
    }
};

/// Runs a function in place of drawing.
class ProbeItem : public RenderItem {
public:
    // An item made without a function may be sorted but not drawn, since calling an empty
    // `std::function` throws `std::bad_function_call`.
    explicit ProbeItem(std::int64_t key, std::function<void(ADrawContext&)> draw = {})
        : mKey(key), mDraw(std::move(draw)) {}

    std::int64_t SortKey() const override { return mKey; }
    void Draw(ADrawContext& context, bool) override { mDraw(context); }

private:
    std::int64_t mKey;
    std::function<void(ADrawContext&)> mDraw;
};

TEST_F(TraversalStates, ARecycledStateHoldsNothingAndStartsAfresh) {
    const auto node = BoxNode();
    const auto item = Make<RenderItem>();

    // Each of the members filled below is either a value that must return to its default or a
    // reference that must be let go.
    TraversalStatePtr state = StateAt(*mContext, {node});
    state->mFlags = TraversalFlags::Inside;
    state->mOverrideColor = vec4f(1, 0, 0, 1);
    state->mpOccurrence = Make<Occurrence>(nullptr, *node);
    state->mRenderItems = {item};
    state->Attach(Trail());

    // Kept for comparison of addresses only; after the reset the pointer must not be followed.
    const TraversalState* address = state.get();
    state.reset();
    // A count of one is the test's own pointer, so the pooled state holds the node neither
    // directly nor through the occurrence.
    EXPECT_EQ(node->RefCount(), 1);
    EXPECT_EQ(item->RefCount(), 1);

    state = TraversalState::NewTraversalState();
    // The same address proves that the state was reused, without which the checks below would say
    // nothing about cleaning up. It relies on the state given back last being handed out next.
    EXPECT_EQ(state.get(), address);
    EXPECT_EQ(state->mFlags, TraversalFlags::Untested);
    EXPECT_TRUE(state->mWorldBox.IsEmpty());
    // A client state may stay waiting inside a pooled state, but it must not be found until it is
    // attached again.
    EXPECT_FALSE(state->mOverrideColor || state->mpNode || state->FindClientState<Trail>());
}

TEST_F(TraversalStates, EachKindOfCopyTakesItsShareOfItemsAndClientStates) {
    const auto parent = TraversalState::NewTraversalState();
    parent->mPriority = 4;
    // The null in the middle counts as a position: index 2 below must give the third entry, not
    // the second item that exists.
    parent->mRenderItems = {Make<RenderItem>(), nullptr, Make<RenderItem>()};
    // Attaching makes a trail for the state and resets it from the one passed in, so the parent's
    // story is already "start reset". All the stories expected below begin with that.
    parent->Attach(Trail());

    // The missing selection state matters for the last use below, where one was attached
    // beforehand and has to be gone.
    const auto expect = [](const TraversalStatePtr& state, const ListOfRenderables& items, const char* story) {
        EXPECT_EQ(state->mPriority, 4);
        EXPECT_EQ(state->mRenderItems, items);
        EXPECT_EQ(state->FindClientState<Trail>()->story, story);
        EXPECT_EQ(state->FindClientState<SelectionState>(), nullptr);
    };
    // A child state takes over the priority and resets its client states from the parent's, but
    // starts without items.
    expect(TraversalState::NewTraversalState(*parent), {}, "start reset reset");
    expect(parent->Clone(), parent->mRenderItems, "start reset copy");
    expect(parent->CreateItemState(2), {parent->mRenderItems[2]}, "start reset item2");
    // With three items, -1 and 3 are the nearest indices outside the range on either side. Both
    // give null rather than an empty state.
    EXPECT_FALSE(parent->CreateItemState(-1) || parent->CreateItemState(3));

    const auto working = parent->Clone();
    working->Attach(SelectionState());
    // `working` held three items, a selection state and the story "start reset copy". Beginning a
    // node starts over from the parent, so "copy" vanishes from the story instead of being
    // followed by "reset".
    working->BeginNode(*parent, *BoxNode());
    expect(working, {}, "start reset reset");

    const auto merged = TraversalState::NewTraversalState();
    // `merged` has no trail yet, so merging has to supply one. The story then continues from the
    // parent's "start reset", and activation adds the final "draw".
    merged->Merge(*mContext, *merged, parent->GetClientStates());
    merged->Activate(*mContext);
    EXPECT_EQ(merged->FindClientState<Trail>()->story, "start reset merge draw");
}

TEST_F(TraversalStates, ClientStatesAreAttachedByNameOnce) {
    // One name that yields no client state makes the whole call return null, even after a name
    // that is valid.
    EXPECT_FALSE(TraversalState::NewTraversalState(std::array{SelectionState::InterfaceID(), "Unknown"_id}));
    EXPECT_FALSE(TraversalState::NewTraversalState(std::array{"TraversalStateList"_id}));

    const auto root = TraversalState::NewTraversalState(std::array{SelectionState::InterfaceID()});
    auto* selection = root->FindClientState<SelectionState>();
    ASSERT_TRUE(selection);
    // The fixture's address serves as a mark that is not null and can't be mistaken for a default.
    selection->HitID(this);

    // A second attach by name returns the record already there and leaves it as it is. Had it been
    // reset, the mark would be missing from the clone checked below.
    EXPECT_EQ(root->Attach(SelectionState::InterfaceID()), selection);
    EXPECT_EQ(root->Attach(nullptr), nullptr);
    // The two clones differ: cloning the state copies its records by `CopyFrom`, which brings the
    // hit ID along, whereas cloning the record itself drops it.
    EXPECT_EQ(root->Clone()->FindClientState<SelectionState>()->HitID(), this);
    EXPECT_EQ(selection->Clone()->HitID(), nullptr);
}

TEST_F(TraversalStates, ARememberedPrototypeIsTheOneThatTheFactoryHoldsNow) {
    ClassFactory& factory = ObjModel::Factory();
    // The factory is shared beyond this test, so the entry has to go even when a failed `ASSERT`
    // returns early.
    const ScopeGuard unregister([&] { factory.RemoveObject("Test.Tracked"_id); });
    // Made before anything is registered under the name, so it must cope with finding nothing at
    // first and still notice a later registration.
    RememberedPrototype remembered("Test.Tracked"_id);
    const auto storyOfAttached = [&]() -> std::string {
        const auto state = TraversalState::NewTraversalState();
        // If nothing was attached, the cast of a null pointer gives null again, and the story
        // reads "none".
        const auto* trail = dynamic_cast<const Trail*>(state->Attach(remembered));
        return trail ? trail->story : "none";
    };
    // The text names the prototype: a state that attaches "first" tells "first reset", so the
    // result shows which object the factory supplied.
    const auto trailTelling = [](const char* story) {
        auto trail = Make<Trail>();
        trail->story = story;
        return trail;
    };

    EXPECT_EQ(storyOfAttached(), "none");
    ASSERT_TRUE(factory.AddObject("Test.Tracked"_id, trailTelling("first")));
    EXPECT_EQ(storyOfAttached(), "first reset");
    factory.ReplaceObject("Test.Tracked"_id, trailTelling("second"));
    EXPECT_EQ(storyOfAttached(), "second reset");
    // Asked again without a change in between, to cover an answer that is already remembered as
    // well as one just looked up.
    EXPECT_EQ(storyOfAttached(), "second reset");
    factory.RemoveObject("Test.Tracked"_id);
    EXPECT_EQ(storyOfAttached(), "none");

    // Registered under another name than its class's: a state that has one of the class keeps it.
    ASSERT_TRUE(factory.AddObject("Test.Tracked"_id, trailTelling("third")));
    const auto state = TraversalState::NewTraversalState();
    // The prototype dies at the end of this statement. The reference stays valid because the state
    // holds a trail of its own, not the one passed in.
    ClientTraversalState& own = state->Attach(*trailTelling("own"));
    EXPECT_EQ(state->Attach(remembered), &own);
}

TEST_F(TraversalStates, ASelectionStateStartsAndCopiesItsRecordMemberByMember) {
    // A record whose every member differs from the defaults, and from `Filled` below.
    std::vector<int> reported{1, 2, 3}, excluded{4};
    // These locals are declared before the record and so outlive it, which matters for members
    // that are set from plain addresses.
    const auto group = BoxNode();
    const auto occurrence = Make<Occurrence>(nullptr, *group);
    const auto world = Make<SharedMatrix>(mat4f::Scaling(3));
    const auto transform = Make<SharedMatrix>();
    SelectionState source;
    source.mFlags = ENodeStateFlags::Inside;
    source.HitID(this);
    source.mSubEntityPath = {7, 8, 9};
    source.mpNode = group.Get();
    source.mpPath = occurrence.Get();
    source.mHitsPerItem = 5;
    source.mHitPoint = {1, 2, 3};
    source.mItemIndex = 2;
    source.mpWorldMatrix = world;
    source.mpTransformMatrix = transform;
    // The two lists are lent by address; the record neither owns nor copies them.
    source.mpReportedLines = &reported;
    source.mpExcludedLines = &excluded;
    source.mPlacement = ADevMatrix(mat4f::Translation({1, 0, 0}));
    source.mHostWords = {11, 12};

    // The defaults of a new record.
    const auto made = source.Acquire();
    const auto& fresh = static_cast<const SelectionState&>(*made);
    EXPECT_EQ(fresh.mFlags, ENodeStateFlags::Visible | ENodeStateFlags::Selectable);
    // Pins the numeric value as well as the names, so renumbering the flags is noticed.
    EXPECT_EQ(ToUnderlying(fresh.mFlags), 0x24);
    EXPECT_EQ(fresh.HitID(), nullptr);
    EXPECT_TRUE(fresh.mSubEntityPath.empty());
    EXPECT_EQ(fresh.mpNode, nullptr);
    EXPECT_EQ(fresh.mpPath, nullptr);
    EXPECT_EQ(fresh.mHitsPerItem, 1);
    EXPECT_EQ(fresh.mHitPoint, vec3d());
    EXPECT_EQ(fresh.mItemIndex, -1);
    EXPECT_EQ(fresh.mpWorldMatrix, nullptr);
    EXPECT_EQ(fresh.mpTransformMatrix, nullptr);
    EXPECT_EQ(fresh.mpReportedLines, nullptr);
    EXPECT_EQ(fresh.mPlacement, ADevMatrix());
    EXPECT_EQ(fresh.mHostWords, (std::array<std::uint64_t, 2>{0, 0}));

    // Reset and CopyFrom: what belongs to the node's place comes along; the path starts empty; the rest stays.
    std::vector<int> ownLines;
    const auto ownTransform = Make<SharedMatrix>();
    // The target's values differ from both the source's and the defaults, so each check tells
    // three outcomes apart. For the host words, {11, 12} would mean copied, {0, 0} cleared and
    // {21, 22} kept.
    const auto Filled = [&] {
        auto target = std::make_unique<SelectionState>();
        target->mSubEntityPath = {1};
        target->mpTransformMatrix = ownTransform;
        target->mpReportedLines = &ownLines;
        target->mPlacement = ADevMatrix(mat4f::Scaling(2));
        target->mHostWords = {21, 22};
        return target;
    };
    // For this record the two calls must have the same effect, hence one set of checks for both.
    for (const bool reset : {true, false}) {
        const auto child = Filled();
        if (reset)
            child->Reset(source);
        else
            child->CopyFrom(source);
        SCOPED_TRACE(reset ? "Reset" : "CopyFrom");
        EXPECT_EQ(child->mFlags, ENodeStateFlags::Inside);
        EXPECT_EQ(child->HitID(), this);
        // Neither the target's {1} nor the source's {7, 8, 9} may survive.
        EXPECT_TRUE(child->mSubEntityPath.empty());
        EXPECT_EQ(child->mpNode, group.Get());
        EXPECT_EQ(child->mpPath, occurrence.Get());
        EXPECT_EQ(child->mHitsPerItem, 5);
        EXPECT_EQ(child->mHitPoint, vec3d(1, 2, 3));
        EXPECT_EQ(child->mItemIndex, 2);
        EXPECT_EQ(child->mpWorldMatrix, world);
        EXPECT_EQ(child->mpTransformMatrix, ownTransform);
        EXPECT_EQ(child->mpReportedLines, &ownLines);
        EXPECT_EQ(child->mPlacement, ADevMatrix(mat4f::Scaling(2)));
        EXPECT_EQ(child->mHostWords, (std::array<std::uint64_t, 2>{21, 22}));
    }

    // Clone: a record of its own, without what belongs to the source's visit.
    const int worldUses = world->RefCount();
    const auto clone = source.Clone();
    const auto& copy = static_cast<const SelectionState&>(*clone);
    EXPECT_EQ(copy.mFlags, ENodeStateFlags::Inside);
    EXPECT_EQ(copy.HitID(), nullptr);
    EXPECT_EQ(copy.mSubEntityPath, (std::vector<std::int32_t>{7, 8, 9}));
    EXPECT_EQ(copy.mpNode, group.Get());
    EXPECT_EQ(copy.mpPath, occurrence.Get());
    EXPECT_EQ(copy.mHitsPerItem, 5);
    EXPECT_EQ(copy.mHitPoint, vec3d(1, 2, 3));
    EXPECT_EQ(copy.mItemIndex, 2);
    EXPECT_EQ(copy.mpWorldMatrix, world);
    EXPECT_EQ(world->RefCount(), worldUses + 1);
    EXPECT_EQ(copy.mpTransformMatrix, nullptr);
    EXPECT_EQ(copy.mpReportedLines, nullptr);
    EXPECT_EQ(copy.mpExcludedLines, nullptr);
    EXPECT_EQ(copy.mPlacement, ADevMatrix());
    EXPECT_EQ(copy.mHostWords, (std::array<std::uint64_t, 2>{11, 12}));

    // Clear lets go of the lent lists only, and may be repeated.
    source.Clear();
    source.Clear();
    EXPECT_EQ(source.mpReportedLines, nullptr);
    EXPECT_EQ(source.mpExcludedLines, nullptr);
    EXPECT_EQ(source.HitID(), this);
    EXPECT_EQ(source.mSubEntityPath.size(), 3u);
    EXPECT_EQ(source.mpTransformMatrix, transform);
    // Setting null is ignored: a hit ID that is set can be replaced but not removed this way.
    source.HitID(nullptr);
    EXPECT_EQ(source.HitID(), this);
}

TEST_F(TraversalStates, OnlyTheActiveClientStatesDecideWhetherTwoStatesMayTradePlaces) {
    // A trail never says that it keeps alike; a selection record does where its kept members are equal. "trail, let
    // go" is a trail attached to an earlier node and left waiting, as a host's state is in a state from the pool.
    enum class EHeld { Nothing, Record, RecordMoved, RecordLetGo, RecordAndTrail, RecordAndTrailLetGo, TrailLetGo };
    const auto StateHolding = [](EHeld held) {
        auto state = std::make_unique<TraversalState>();
        // This has to precede the attaching of the record, because `DropReferences` lets go of
        // whatever the state holds at that moment and would take the record with it.
        if (held == EHeld::RecordAndTrailLetGo || held == EHeld::TrailLetGo) {
            state->Attach(Trail());
            state->DropReferences();
        }
        if (held == EHeld::Nothing || held == EHeld::TrailLetGo) return state;
        // The reference points into the state's own record, which stays where it is when the
        // `unique_ptr` is returned.
        auto& record = static_cast<SelectionState&>(state->Attach(SelectionState()));
        if (held == EHeld::RecordMoved) record.mPlacement = ADevMatrix(mat4f::Translation({1, 0, 0}));
        if (held == EHeld::RecordAndTrail) state->Attach(Trail());
        // The record now waits inside the state, unlike in a state that never had one. That
        // difference decides between the pairs `Record`/`RecordLetGo` and `Record`/`Nothing`.
        if (held == EHeld::RecordLetGo) state->DropReferences();
        return state;
    };
    // The order within a pair matters. What is active in `mine` must have an equal counterpart in
    // `theirs`, active or waiting: `RecordLetGo` against `Nothing` passes because nothing is
    // active, while `Record` against `Nothing` fails.
    const struct {
        EHeld mine, theirs;
        bool keepsAlike;
    } cases[] = {
        {EHeld::Record, EHeld::Record, true},
        // The working state of a walk holds its records let go.
        {EHeld::Record, EHeld::RecordLetGo, true},
        {EHeld::RecordLetGo, EHeld::Nothing, true},
        {EHeld::Record, EHeld::RecordAndTrailLetGo, true},
        {EHeld::RecordAndTrailLetGo, EHeld::Record, true},
        {EHeld::RecordAndTrailLetGo, EHeld::RecordAndTrailLetGo, true},
        {EHeld::TrailLetGo, EHeld::Nothing, true},
        {EHeld::RecordAndTrail, EHeld::RecordAndTrail, false},
        {EHeld::RecordAndTrail, EHeld::Record, false},
        // A record that the other state would have to make anew, or whose kept members differ.
        {EHeld::Record, EHeld::Nothing, false},
        {EHeld::Record, EHeld::TrailLetGo, false},
        {EHeld::Record, EHeld::RecordMoved, false},
        {EHeld::RecordMoved, EHeld::RecordLetGo, false},
    };
    for (const auto& [mine, theirs, keepsAlike] : cases) {
        // The trace shows the enumerators as numbers from 0, so "mine 1, theirs 6" stands for
        // `Record` and `TrailLetGo`.
        SCOPED_TRACE(testing::Message() << "mine " << int(mine) << ", theirs " << int(theirs));
        EXPECT_EQ(StateHolding(mine)->KeepsAlike(*StateHolding(theirs)), keepsAlike);
    }
    // The walk asks a state so of itself before it shares it among the cells that it enters.
    for (const EHeld held : {EHeld::Record, EHeld::RecordAndTrailLetGo, EHeld::TrailLetGo}) {
        const auto state = StateHolding(held);
        EXPECT_TRUE(state->KeepsAlike(*state)) << int(held);
    }
    const auto state = StateHolding(EHeld::RecordAndTrail);
    // An active trail makes the answer false even for a state compared with itself, so equal
    // addresses must not be used as a shortcut.
    EXPECT_FALSE(state->KeepsAlike(*state));
}

TEST_F(TraversalStates, AnItemIsDrawnUnderEachMatrixAboveItExactlyOnce) {
    const auto leaf = BoxNode({1, 0, 0});
    const auto group = GroupOf(Make<SingleNodeWorld>(), {leaf}, mat4f::Scaling(2));
    const auto state = StateAt(*mContext, {group, leaf});

    const auto offset = Make<RenderItem>(nullptr, nullptr, MovedBy({0, 5, 0}).Get());
    // Cloned before the flag is set, so `offset` still follows its parents while `absolute` does
    // not. Both keep the same matrix of their own.
    const auto absolute = offset->Clone();
    absolute->IgnoreParentTransform(true);
    state->mRenderItems = {leaf->RenderItem(), Make<RenderItem>(), offset, absolute};
    // The leaf moves by (1, 0, 0) and the group above scales by 2, giving (2, 0, 0) for the first
    // two items. The offset item gives (1, 5, 0) * 2 = (2, 10, 0); the absolute one skips both
    // parents and stays at (0, 5, 0).
    const vec3f origins[] = {{2, 0, 0}, {2, 0, 0}, {2, 10, 0}, {0, 5, 0}};

    for (int i = 0; i < 4; ++i) {
        state->ActivateItem(*mContext, i);
        EXPECT_EQ(state->mRenderItems[i], mContext->CurrentItem());
        EXPECT_EQ(mContext->WorldMatrix().Origin(), origins[i]);
        // The matrix asked for without drawing must agree with the one that activation puts into
        // the context.
        EXPECT_EQ(state->GetItemMatrix(*state->mRenderItems[i])->Origin(), origins[i]);
    }
}

TEST_F(TraversalStates, WalkingSiblingsMakesNoMatricesAndSpoilsNoneThatIsHeld) {
    ListOfNodes leaves;
    for (int i = 1; i <= 20; ++i)
        leaves.push_back(BoxNode({float(i), 0, 0}));
    const auto group = GroupOf(Make<SingleNodeWorld>(), {}, mat4f::Scaling(2));
    const auto parent = StateAt(*mContext, {group});
    const auto working = parent->Clone();

    AutoPtr<SharedMatrix> held;
    std::set<const SharedMatrix*> used;
    for (const auto& leaf : leaves) {
        // Each leaf starts over from the parent, so no sibling's matrix piles up on the next: the
        // third leaf gives (3, 0, 0) * 2 = (6, 0, 0), whatever came before it.
        working->BeginNode(*parent, *leaf);
        leaf->RealizeWorldBox(*mContext, *working);
        EXPECT_EQ(working->mpWorldMatrix->Origin(), leaf->WorldMatrix()->Origin() * 2);

        used.insert(working->mpWorldMatrix.Get());
        // From here on the first matrix has a holder outside the working state, so it may not be
        // overwritten for the second leaf.
        if (!held) held = working->mpWorldMatrix;
    }
    EXPECT_EQ(held->Origin(), vec3f(2, 0, 0));
    // One matrix is held from the first leaf; a second is made for the next leaf and then reused
    // for the other eighteen.
    EXPECT_EQ(used.size(), 2u);
}

TEST_F(TraversalStates, OnlyAUsableColourOverridesThatOfTheContext) {
    // Colour channels may exceed 1 and alpha may be 0, but alpha above 1, a negative channel or
    // NaN makes the colour unusable.
    const std::pair<vec4f, bool> cases[] = {{{0, 0, 0, 0}, true},
                                            {{2, 1, 1, 1}, true},
                                            {{0.2f, 0.3f, 0.4f, 1.5f}, false},
                                            {{0, -1, 0, 1}, false},
                                            {{0, 0, NAN, 1}, false}};
    for (const auto& [color, applied] : cases) {
        const auto state = TraversalState::NewTraversalState();
        state->mOverrideColor = color;
        // The context is shared by the cases. Without this, an override from an earlier case would
        // still be there when a refused colour is checked.
        mContext->OverrideColor(std::nullopt);
        state->Activate(*mContext);
        EXPECT_EQ(mContext->OverrideColor() != nullptr, applied);
    }
}

/// Makes states that are numbered, by their priority, in the order of arrival.
class StateLists : public TraversalStates {
protected:
    void Append(const ListOfRenderables& items = {}, const SBox3& box = {}) {
        auto state = TraversalState::NewTraversalState();
        // The count is read before the state is added, so the first state gets 0.
        state->mPriority = mList.Count();
        state->mRenderItems = items;
        state->mWorldBox = box;
        mList.Add(std::move(state));
    }

    // Sorts the list in place, so a second call begins with the order that the first one left.
    std::vector<int> Sorted(TraversalStateList::ESortMode mode) {
        mList.mSortMode = mode;
        mList.Sort();

        std::vector<int> order;
        for (int i = 0; i < mList.Count(); ++i)
            order.push_back(mList[i].mPriority);
        return order;
    }

    TraversalStateList mList;
};

TEST_F(StateLists, LargerKeysComeFirstAndMissingOnesLast) {
    const auto at = [](double z) { return SBox3({0, 0, z}, {1, 1, z + 1}); };
    Append({}, at(2));
    // An infinite box gives no usable depth, so this state counts as missing when sorting by
    // depth, though its item has a key.
    Append({Make<ProbeItem>(5)}, {-SBox3::mInfinity, SBox3::mInfinity});
    Append({Make<ProbeItem>(-1)}, at(9));
    Append({nullptr}, {});
    // The key needs more than 32 bits: cut down to that size it would be 0 and sort behind 5.
    Append({Make<ProbeItem>(1LL << 40)}, at(-4));

    // This mode keeps the order of arrival. It has to be tried first, before the other modes
    // rearrange the list.
    EXPECT_THAT(Sorted(TraversalStateList::ESortMode(2)), ElementsAre(0, 1, 2, 3, 4));
    // The keys are 2^40, 5 and -1. States 0 and 3 have no item to ask, so they follow even the
    // negative key, in their previous order.
    EXPECT_THAT(Sorted(TraversalStateList::ESortMode::ByItemKey), ElementsAre(4, 1, 2, 0, 3));
    mList.mSortDirection = {0, 0, -1};
    // Along -z the box near z = -4 has the largest depth, then the one at 2, then the one at 9.
    // States 1 and 3, with an infinite and an empty box, come last.
    EXPECT_THAT(Sorted(TraversalStateList::ESortMode::ByDepth), ElementsAre(4, 0, 2, 1, 3));
}

TEST_F(StateLists, DrawingStopsBetweenStatesOnceAborted) {
    std::vector<int> drawn;
    const auto item = Make<ProbeItem>(0, [&](ADrawContext& context) {
        drawn.push_back(context.Priority());
        // The flag is set again on each draw: false while state 0 is drawn, true from the first
        // item of state 1.
        context.IsAborted(context.Priority() == 1);
    });
    Append({item, nullptr});
    Append({item, item});
    Append({item});

    mList.Draw(*mContext);
    // The null item is skipped. State 1 still draws its second item after the abort, and state 2
    // is not begun.
    EXPECT_THAT(drawn, ElementsAre(0, 1, 1));
}

TEST_F(StateLists, StatesFromManyThreadsAreSortedAndAllComeBackToThePool) {
    constexpr int kPerThread = 700;
    // Made before the threads start, so that its lifetime spans all the trails of this test.
    const LiveObjects<Trail> trails;

    RunOnThreads(8, [&](int thread) {
        for (int i = 0; i < kPerThread; ++i) {
            auto state = TraversalState::NewTraversalState();
            // Gives each state a number of its own from 0 to 5599; thread 3 at i = 2 gets 19.
            state->mPriority = i * 8 + thread;
            state->Attach(Trail());
            // Eight threads add to the list with no lock here, so `Add` must guard itself. The
            // original state is dropped on its own thread, while the clone is let go later by the
            // main thread.
            mList.Add(state->Clone());
        }
    });
    mList.mParallelSort = true;
    // Larger keys come first, so the negated priority sorts upwards. A float holds these small
    // integers exactly, so no two keys fall together.
    mList.Sort([](const TraversalStateList&, const TraversalState& state) { return -float(state.mPriority); });

    ASSERT_EQ(mList.Count(), 8 * kPerThread);
    for (int i = 0; i < mList.Count(); ++i)
        ASSERT_EQ(mList[i].mPriority, i);

    // The list still owns its states, so they have to be let go before `Release` is called.
    mList.Clear();
    TraversalState::Release();
}

} // namespace
} // namespace QEL::Graphics
