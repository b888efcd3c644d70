#include <qel/toolkit/nodes/GroupNode.h>

#include <qel/platform/objects/system/ObjModel.h>
#include <qel/toolkit/changes/ChangeMark.h>
#include <qel/toolkit/changes/ChangeNotice.h>
#include <qel/toolkit/changes/GroupChangePacket.h>
#include <qel/toolkit/changes/NotifierList.h>
#include <qel/toolkit/traversal/TraversalState.h>
#include <qel/toolkit/worlds/AWorld.h>
#include <qel/utilities/view/ViewHelper.h>

#include <algorithm>
#include <mutex>
#include <typeinfo>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace QEL::Graphics {

namespace {

/// The groups that hold one world. The world may be shared by groups that come and go on several threads, while
/// none of them changes it: the hand-over of the children that a group follows is that world's change all the same.
struct Holders {
    std::vector<BaseGroupNode*> groups;
    /// Held through a hand-over, which reads and extends the notifier lists of the world's children, and on until the
    /// group that hands over has left, so that no other chooses it as heir meanwhile. A hand-over may end the heir's
    /// life, whose own hand-over then takes it again.
    std::recursive_mutex handOver;
};

/// For each world that groups hold, those groups. Changed only when a group takes or leaves a world, and read only by
/// a change below a group that shares its world. A group stays filed until its destructor ends, after its last
/// reference has gone: a reader takes one only with `KeepAlive`.
struct WorldHolders {
    std::mutex mutex;
    std::unordered_map<const IWorld*, Holders> byWorld;
    /// For each world of the library that holds groups, those groups, once for each copy: the other side of each
    /// group's `mPlacedIn`. A set, so that a copy of one among thousands goes in a step.
    std::unordered_map<const IWorld*, std::unordered_multiset<BaseGroupNode*>> placed;
    /// Groups on their way to show a world, not yet filed among its holders: the walks upward count them already.
    std::vector<std::pair<const BaseGroupNode*, const IWorld*>> showing;

    /// Never destroyed, since groups may outlive the statics.
    static WorldHolders& Table() {
        static auto* const table = new WorldHolders();
        return *table;
    }
};

/// How many of a group's own changes of its children run on this thread; the world's notice is then the group's.
thread_local int tGroupsChangingChildren = 0;

/// Marks a group's own change of its children for the world's `DirectFillNotice`.
class GroupChangingChildren {
public:
    GroupChangingChildren() { ++tGroupsChangingChildren; }
    GroupChangingChildren(const GroupChangingChildren&) = delete;
    GroupChangingChildren& operator=(const GroupChangingChildren&) = delete;
    ~GroupChangingChildren() { --tGroupsChangingChildren; }
};

} // namespace

DirectFillNotice::DirectFillNotice(const IWorld& world, ChangeFlags flags) {
    if (tGroupsChangingChildren > 0) return;

    // One holder will do: the notice reaches the groups that share its world.
    AutoPtr<BaseGroupNode> holder;
    {
        WorldHolders& table = WorldHolders::Table();
        const std::lock_guard lock(table.mutex);
        if (const auto entry = table.byWorld.find(&world); entry != table.byWorld.end())
            for (BaseGroupNode* group : entry->second.groups) {
                // One whose last holder has let go is being destroyed, maybe on another thread.
                holder = KeepAlive(*group);
                if (holder) break;
            }
    }
    if (!holder) return;

    // Without owners and other holders, only the group's own box has gone out of date.
    if (!holder->HasAttachments() && !holder->mSharesWorld.load(std::memory_order_relaxed)) {
        holder->ClearFlags(NodeFlags::WorldBoxValid);
        return;
    }
    mNotice.reset(new ChangeNotice(ChangeNotice::ForContentOf(*holder, flags)));
}

DirectFillNotice::~DirectFillNotice() = default;

BaseGroupNode::BaseGroupNode() {
    SetFlags(NodeFlags::NotCulled);
}

BaseGroupNode::~BaseGroupNode() {
    auto handingOver = HandOverFollowedChildren();
    LeaveHolders(handingOver);
    LeavePlacements();
}

void BaseGroupNode::LeavePlacements() {
    WorldHolders& table = WorldHolders::Table();
    const std::lock_guard lock(table.mutex);
    // A world lets its last copy of the group go before it forgets its records of groups.
    for (const IWorld* world : mPlacedIn)
        if (const auto entry = table.placed.find(world); entry != table.placed.end()) {
            entry->second.erase(this);
            if (entry->second.empty()) table.placed.erase(entry);
        }
    mPlacedIn.clear();
}

void BaseGroupNode::FileCopy(const IWorld& world, BaseGroupNode& group) {
    // Room first, so that a copy is filed on both sides or, when memory runs out, on neither: a world that goes forgets
    // only the copies in its own record.
    std::vector<const IWorld*>& placedIn = group.mPlacedIn;
    if (placedIn.size() == placedIn.capacity()) placedIn.reserve(2 * placedIn.size() + 1);
    WorldHolders::Table().placed[&world].insert(&group);
    placedIn.push_back(&world);
}

bool BaseGroupNode::IsAmongOrAbove(const std::vector<const IWorld*>& worlds, const IWorld& target) {
    if (std::ranges::find(worlds, &target) != worlds.end()) return true;

    // Searched from both ends by turns, up from the worlds and down from the target, until the searches meet or
    // either runs out: a chain that is being built at one end costs a step or two, however deep it is.
    const WorldHolders& table = WorldHolders::Table();
    std::unordered_set<const IWorld*> seenUp(worlds.begin(), worlds.end());
    std::unordered_set<const IWorld*> seenDown{&target};
    std::vector<const IWorld*> up = worlds;
    std::vector<const IWorld*> down{&target};
    bool met = false;
    const auto step = [&met](const IWorld* next, std::unordered_set<const IWorld*>& seen,
                             const std::unordered_set<const IWorld*>& seenByOther, std::vector<const IWorld*>& front) {
        if (seenByOther.contains(next))
            met = true;
        else if (seen.insert(next).second)
            front.push_back(next);
    };
    // The side that has taken fewer steps goes on, so that a wide world at one end is not gone through while the
    // other end has nowhere to go.
    std::size_t upSteps = 0, downSteps = 0;
    while (!up.empty() && !down.empty()) {
        if (upSteps <= downSteps) {
            const IWorld* const below = up.back();
            up.pop_back();
            const auto goUpFrom = [&](const BaseGroupNode& holder) {
                upSteps += 1 + holder.mPlacedIn.size();
                for (const IWorld* above : holder.mPlacedIn)
                    step(above, seenUp, seenDown, up);
            };
            ++upSteps;
            if (const auto entry = table.byWorld.find(below); entry != table.byWorld.end())
                for (const BaseGroupNode* holder : entry->second.groups)
                    goUpFrom(*holder);
            for (const auto& [holder, shown] : table.showing)
                if (shown == below) goUpFrom(*holder);
        } else {
            const IWorld* const above = down.back();
            down.pop_back();
            ++downSteps;
            if (const auto entry = table.placed.find(above); entry != table.placed.end())
                for (const BaseGroupNode* held : entry->second) {
                    ++downSteps;
                    if (held->mFiledUnder) step(held->mFiledUnder, seenDown, seenUp, down);
                    for (const auto& [holder, shown] : table.showing)
                        if (holder == held) step(shown, seenDown, seenUp, down);
                }
        }
        if (met) return true;
    }
    return false;
}

bool BaseGroupNode::BeginShowing(const IWorld& world) {
    WorldHolders& table = WorldHolders::Table();
    const std::lock_guard lock(table.mutex);
    if (IsAmongOrAbove(mPlacedIn, world)) return false;
    table.showing.emplace_back(this, &world);
    return true;
}

void BaseGroupNode::EndShowing() {
    WorldHolders& table = WorldHolders::Table();
    const std::lock_guard lock(table.mutex);
    std::erase_if(table.showing, [this](const auto& entry) { return entry.first == this; });
}

bool WouldHoldItself(const IWorld& world, const ARenderNode& node) {
    const auto* const group = InterfaceCast<BaseGroupNode>(&node);
    const IWorld* const shown = group ? group->World() : nullptr;
    if (!shown) return false;
    if (shown == &world) return true;

    WorldHolders& table = WorldHolders::Table();
    const std::lock_guard lock(table.mutex);
    return BaseGroupNode::IsAmongOrAbove({&world}, *shown);
}

namespace {

/// Takes one copy of the world out of a group's worlds, in a step wherever it stands: their order means nothing, and a
/// group placed a hundred thousand times in one world would otherwise move all the others along for each copy.
bool LeaveOneCopy(std::vector<const IWorld*>& placedIn, const IWorld& world) {
    const auto copy = std::ranges::find(placedIn, &world);
    if (copy == placedIn.end()) return false;
    *copy = placedIn.back();
    placedIn.pop_back();
    return true;
}

void ReportHoldingItself() {
    ObjModel::Error(L"A world cannot hold a group that shows the world, itself or through further groups.");
}

} // namespace

bool RefusesToHoldItself(const IWorld& world, const ARenderNode& node) {
    if (!WouldHoldItself(world, node)) return false;
    ReportHoldingItself();
    return true;
}

bool NotePlacementUnlessHoldingItself(const IWorld& world, ARenderNode& node) {
    auto* const group = InterfaceCast<BaseGroupNode>(&node);
    if (!group) return true;

    const IWorld* const shown = group->World();
    bool refused = shown == &world;
    if (!refused) {
        WorldHolders& table = WorldHolders::Table();
        const std::lock_guard lock(table.mutex);
        refused = shown && BaseGroupNode::IsAmongOrAbove({&world}, *shown);
        if (!refused) BaseGroupNode::FileCopy(world, *group);
    }
    if (refused) ReportHoldingItself();
    return !refused;
}

void NotePlacement(const IWorld& world, ARenderNode& node, bool placed) {
    auto* const group = InterfaceCast<BaseGroupNode>(&node);
    if (!group) return;

    WorldHolders& table = WorldHolders::Table();
    const std::lock_guard lock(table.mutex);
    if (placed) {
        BaseGroupNode::FileCopy(world, *group);
        return;
    }
    if (!LeaveOneCopy(group->mPlacedIn, world)) return;
    const auto entry = table.placed.find(&world);
    if (entry == table.placed.end()) return;
    if (const auto record = entry->second.find(group); record != entry->second.end()) entry->second.erase(record);
    if (entry->second.empty()) table.placed.erase(entry);
}

void ForgetPlacements(const IWorld& world) {
    WorldHolders& table = WorldHolders::Table();
    const std::lock_guard lock(table.mutex);
    const auto entry = table.placed.find(&world);
    if (entry == table.placed.end()) return;
    for (BaseGroupNode* group : entry->second)
        LeaveOneCopy(group->mPlacedIn, world);
    table.placed.erase(entry);
}

void BaseGroupNode::EnterHolders() {
    if (!mWorld) return;
    WorldHolders& table = WorldHolders::Table();
    const std::lock_guard lock(table.mutex);
    std::vector<BaseGroupNode*>& holders = table.byWorld[mWorld.Get()].groups;
    mFiledAt = holders.size();
    holders.push_back(this);
    mFiledUnder = mWorld.Get();
    if (auto* world = InterfaceCast<AWorld>(mWorld.Get())) world->IsHeldByGroups(true);
    // Only the second holder makes the first one share: a library of parts may have thousands.
    if (holders.size() == 2) holders.front()->mSharesWorld.store(true, std::memory_order_relaxed);
    mSharesWorld.store(holders.size() > 1, std::memory_order_relaxed);
}

void BaseGroupNode::LeaveHolders(std::unique_lock<std::recursive_mutex>& handingOver) {
    if (!mWorld) return;
    WorldHolders& table = WorldHolders::Table();
    const std::lock_guard lock(table.mutex);
    const auto entry = table.byWorld.find(mWorld.Get());
    if (entry == table.byWorld.end()) return;

    // In any order: the holders of a world are all alike to their readers.
    std::vector<BaseGroupNode*>& holders = entry->second.groups;
    if (mFiledAt < holders.size() && holders[mFiledAt] == this) {
        holders[mFiledAt] = holders.back();
        holders[mFiledAt]->mFiledAt = mFiledAt;
        holders.pop_back();
    }
    mFiledUnder = nullptr;
    // Let go of before the table: the last holder to leave takes the lock's entry with it.
    if (handingOver.owns_lock()) handingOver.unlock();
    mSharesWorld.store(false, std::memory_order_relaxed);
    if (holders.empty()) {
        if (auto* world = InterfaceCast<AWorld>(mWorld.Get())) world->IsHeldByGroups(false);
        table.byWorld.erase(entry);
        return;
    }
    if (holders.size() == 1) holders.front()->mSharesWorld.store(false, std::memory_order_relaxed);
}

void BaseGroupNode::ForEachSharingGroup(FunctionRef<void(BaseGroupNode&)> visit) const {
    if (!mSharesWorld.load(std::memory_order_relaxed)) return;

    // Taken out of the table first: a visit may announce changes, and those may ask again.
    std::vector<BaseGroupNode*> others;
    std::vector<AutoPtr<BaseGroupNode>> held;
    {
        WorldHolders& table = WorldHolders::Table();
        const std::lock_guard lock(table.mutex);
        if (const auto entry = table.byWorld.find(mWorld.Get()); entry != table.byWorld.end())
            for (BaseGroupNode* holder : entry->second.groups)
                // One whose last holder has let go is being destroyed, maybe on another thread.
                if (auto kept = holder != this ? KeepAlive(*holder) : nullptr) {
                    others.push_back(holder);
                    held.push_back(std::move(kept));
                }
    }
    for (BaseGroupNode* other : others)
        visit(*other);
}

namespace {

/// Every node that the iterator yields, with each cell replaced by what lies in it.
void ForEachNodeOf(const IteratorPtr& iterator, FunctionRef<void(ARenderNode&)> visit) {
    if (!iterator) return;
    iterator->MoveFirst({});
    while (ISpatialNode* const node = iterator->MoveNext()) {
        if (node->IsCell())
            ForEachNodeOf(node->GetIterator(ESceneFilter::Raw), visit);
        else if (ARenderNode* const renderNode = node->RenderNode())
            visit(*renderNode);
    }
}

/// Whether the notifier follows one copy of its node for a group that holds `world`. The merging worlds above hang
/// notifiers of classes of their own, which stand for every copy on their path at once.
bool IsFollowUpIn(const DependencyNotifier& notifier, const IWorld* world) {
    return notifier.Group() && notifier.World() == world && typeid(notifier) == typeid(DependencyNotifier);
}

/// The copies of the node that `group` follows; with `sharing`, those that any group holding its world follows.
int FollowedCopies(ARenderNode& node, const BaseGroupNode& group, bool sharing) {
    int copies = 0;
    NotifierList::ForEach(node, [&](const DependencyNotifier& notifier) {
        copies += IsFollowUpIn(notifier, group.World()) && (sharing || notifier.Group() == &group);
    });
    return copies;
}

/// Ends the follow-up of one copy: the group's own if it has one, else one that a group sharing its world holds.
void EndOneFollowUp(ARenderNode& node, const BaseGroupNode& group) {
    DependencyNotifier* chosen = nullptr;
    NotifierList::ForEach(node, [&](DependencyNotifier& notifier) {
        if (!IsFollowUpIn(notifier, group.World())) return;
        if (!chosen || (notifier.Group() == &group && chosen->Group() != &group)) chosen = &notifier;
    });
    if (chosen) chosen->MarkRemoved();
}

} // namespace

std::unique_lock<std::recursive_mutex> BaseGroupNode::LockHandOvers() const {
    if (!mWorld) return {};

    std::unique_lock<std::recursive_mutex> handOvers;
    {
        WorldHolders& table = WorldHolders::Table();
        const std::lock_guard lock(table.mutex);
        const auto entry = table.byWorld.find(mWorld.Get());
        if (entry == table.byWorld.end()) return {};
        handOvers = std::unique_lock(entry->second.handOver, std::defer_lock);
    }
    // The world's entry stands while this group is filed in it.
    handOvers.lock();
    return handOvers;
}

std::unique_lock<std::recursive_mutex> BaseGroupNode::HandOverFollowedChildren() {
    if (!mSharesWorld.load(std::memory_order_relaxed)) return {};

    // The group stays filed beyond the hand-over, and the lock with it.
    std::unique_lock<std::recursive_mutex> handingOver = LockHandOvers();
    if (!handingOver.owns_lock()) return {};

    // Held to the end, since its last holder may let go on another thread meanwhile; should this release be the last,
    // its own hand-over takes the lock again.
    AutoPtr<BaseGroupNode> heir;
    {
        // The first that lives will do; the others need not be kept alive for it.
        WorldHolders& table = WorldHolders::Table();
        const std::lock_guard lock(table.mutex);
        if (const auto entry = table.byWorld.find(mWorld.Get()); entry != table.byWorld.end())
            for (BaseGroupNode* holder : entry->second.groups) {
                // One whose last holder has let go is being destroyed, maybe on another thread.
                if (holder != this) heir = KeepAlive(*holder);
                if (heir) break;
            }
    }
    if (!heir) return handingOver; // held until the group has left the holders, as with an heir

    // Gathered first: attaching a notifier changes no world, but the iterators borrow what they walk. Each copy that
    // the group follows is handed over, so that the heir follows as many as the world holds.
    std::vector<std::pair<AutoPtr<ARenderNode>, int>> followed;
    std::unordered_set<const ARenderNode*> seen;
    ForEachNodeOf(mWorld->GetIterator(ESceneFilter::Raw), [&](ARenderNode& child) {
        if (!child.HasAttachments() || !seen.insert(&child).second) return;
        if (const int copies = FollowedCopies(child, *this, false); copies > 0) followed.emplace_back(&child, copies);
    });
    for (const auto& [child, copies] : followed)
        for (int copy = 0; copy < copies; ++copy)
            NotifierList::Attach(*child, Make<DependencyNotifier>(*heir));
    return handingOver;
}

bool BaseGroupNode::World(IWorld* world) {
    if (mWorld != world) {
        if (world && !BeginShowing(*world)) {
            // Reported outside the table's lock: the host's handler may make or drop groups.
            ObjModel::Error(L"A group cannot show a world that holds the group.");
            return false;
        }
        auto handingOver = HandOverFollowedChildren();
        ClearNotifiers();
        LeaveHolders(handingOver);
        mWorld = world;
        EnterHolders();
        if (world) EndShowing();
    }
    ClearFlags(NodeFlags::WorldBoxValid);
    if (!world) return true;

    if (world->IsConsolidated()) SetFlags(NodeFlags::NoConsolidation);
    world->SupportsNotification(false);
    return true;
}

bool BaseGroupNode::AddChild(ARenderNode* child, bool notify) {
    if (!mWorld || !child) return false;

    if (!notify) {
        ClearFlags(NodeFlags::WorldBoxValid);
        const GroupChangingChildren own;
        return mWorld->Add(child);
    }
    // Refused before the owners hear of a change.
    if (RefusesToHoldItself(*mWorld, *child)) return false;
    const ChangeMark mark(*child);
    const auto notice = ChangeNotice::ForContentOf(*this, ChangeFlags::ChildrenToAdd);
    return AddFollowedChild(*child);
}

bool BaseGroupNode::RemoveChild(ARenderNode* child, bool notify) {
    if (!mWorld || !child) return false;

    if (!notify) return RemoveFollowedChild(*child);
    const ChangeMark mark(*child);
    const auto notice = ChangeNotice::ForContentOf(*this, ChangeFlags::ChildrenToRemove);
    return RemoveFollowedChild(*child);
}

bool BaseGroupNode::AddFollowedChild(ARenderNode& child) {
    const auto notifier = Make<DependencyNotifier>(*this);
    NotifierList::Attach(child, notifier);

    const bool added = AddChild(&child, false);
    if (!added) notifier->MarkRemoved();
    return added;
}

bool BaseGroupNode::RemoveFollowedChild(ARenderNode& child) {
    if (!mWorld) return false;

    const auto held = KeepAlive(child);
    const GroupChangingChildren own;
    // While other copies stay, so do their follow-ups and whatever the worlds above made of the child.
    if (FollowedCopies(child, *this, true) > 1) {
        if (!mWorld->Remove(&child)) return false;
        EndOneFollowUp(child, *this);
    } else {
        NotifierList::Detach(child, *mWorld);
        if (!mWorld->Remove(&child)) return false;
    }

    ClearFlags(NodeFlags::WorldBoxValid);
    return true;
}

IteratorPtr BaseGroupNode::GetIterator(ESceneFilter filter) {
    if (!mWorld) return nullptr;

    // A group that is being picked shows its children as they are.
    return mWorld->GetIterator(filter == ESceneFilter::Selection ? ESceneFilter::Raw : filter);
}

bool IsGroupAboutToChange(const ARenderNode& node) {
    return node.HasAny(NodeFlags::AboutToChange) && InterfaceCast<BaseGroupNode>(&node);
}

bool BaseGroupNode::HasChildren() const {
    return mWorld && mWorld->Count() > 0;
}

AutoPtr<ChangePacket> BaseGroupNode::NewChangePacket() {
    return Make<GroupChangePacket>(*this);
}

ISpatialCell::StrokeReach BaseGroupNode::ReachOfMembers() const {
    return mWorld ? ReachOfStrokesIn(*mWorld) : ISpatialCell::StrokeReach{};
}

GroupNode::GroupNode() {
    ClearFlags(NodeFlags::NotCulled);
    SetFlags(NodeFlags::BoxedGroup);
}

void GroupNode::WorldMatrix(SharedMatrix* matrix, bool) {
    mMatrix = matrix;
    Locale(nullptr);
    ClearFlags(NodeFlags::WorldBoxValid);
}

void GroupNode::WorldMatrix(const mat4d& world, ALocaleStrategy* strategy) {
    mMatrix = LocalizeWorldMatrix(world, strategy);
}

SBox3 GroupNode::WorldBox() {
    if (!HasAny(NodeFlags::WorldBoxValid)) {
        ForgetReach();
        PublishWorldBox(mWorldBox, World() ? PlaceBox(World()->WorldBox(0.0), mMatrix.Get(), Locale()) : mWorldBox);
    }
    return mWorldBox;
}

SBox3 GroupNode::WorldBox(ADrawContext& context, TraversalState& state) {
    if (HasAny(NodeFlags::WorldBoxValid)) return mWorldBox;

    // The box serves every path to this group, so the children are measured without the matrices above it.
    const TraversalStatePtr inside = TraversalState::NewTraversalState(state);
    inside->mpNode = this;
    inside->mpWorldMatrix.Reset();
    inside->mpLocale = nullptr;
    inside->mWorldBox = {};

    SBox3 box;
    const EBoxStatus status = Utilities::ViewHelper::GetBoxFromChildren(context, *inside, box);
    box = PlaceBox(box, WorldMatrix(context, state), Locale());
    if (status == EBoxStatus::Realized) {
        ForgetReach();
        PublishWorldBox(mWorldBox, box);
    }
    return box;
}

void GroupNode::WorldBox(const SBox3& box) {
    ForgetReach();
    mWorldBox = box;
    SetFlags(NodeFlags::WorldBoxValid);
}

ISpatialCell::StrokeReach GroupNode::ReachOfMembers() const {
    if (HasAny(NodeFlags::WorldBoxValid) && mReachKnown.load(std::memory_order_acquire))
        return {mReachInPixels.load(std::memory_order_relaxed), mReachInModelUnits.load(std::memory_order_relaxed)};

    const ISpatialCell::StrokeReach reach = BaseGroupNode::ReachOfMembers();
    // Without a kept box the next change would not let go of it.
    if (HasAny(NodeFlags::WorldBoxValid)) {
        mReachInPixels.store(reach.pixels, std::memory_order_relaxed);
        mReachInModelUnits.store(reach.modelUnits, std::memory_order_relaxed);
        mReachKnown.store(true, std::memory_order_release);
    }
    return reach;
}

} // namespace QEL::Graphics
