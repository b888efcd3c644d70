/*
 * Picks nodes whose world boxes are worth testing against the depth drawn so far, and lets the
 * results steer later frames. `Visit` counts the frame, claims a place in the budget and adds a
 * render item; drawing that item queues the test with a clone of the state. `GetDeferred` and
 * `EndPass` read the queue from the oldest on, update the node's monitor and release held-back
 * states that proved visible. `BeginPass` has to come before the visits, as it resets the counters
 * and fetches the effect, and `EndPass` sets the budget for the next pass.
 */
#include <qel/agents/occlusion/OcclusionAgent.h>

#include <qel/agents/lod/ILODStrategy.h>
#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/effects/EffectCache.h>
#include <qel/platform/devices/meshes/DrawManager.h>
#include <qel/platform/devices/meshes/IRenderItem.h>
#include <qel/platform/objects/math/ALocale.h>
#include <qel/toolkit/cells/ISpatialCell.h>

namespace QEL::Graphics {

namespace {

constexpr int kIntervalStep = 10;
/// The budget shrinks by this part of itself, and covers at least this part of the candidates.
constexpr int kBudgetDivisor = 10;
constexpr int kSmallestBudget = 8;

/// Draws the world box of a state into a test, once, and hands both to the agent.
class OcclusionRenderItem final : public Identified<OcclusionRenderItem, IRenderItem, "OcclusionRenderItem">,
                                  public FixedBlockAllocated {
public:
    OcclusionRenderItem(OcclusionAgent& agent, EffectInstance& effect, const ADepthStencilState* depthState,
                        TraversalStatePtr state)
        : mAgent(&agent), mEffect(&effect), mDepthState(depthState), mState(std::move(state)) {}

    using IRenderItem::EffectInst;
    EffectInstance* EffectInst() const override { return mEffect.Get(); }

    void Draw(ADrawContext& context, bool) override {
        // Null after the first call, since the state moves into the entry below; drawing the item
        // again adds no second query.
        if (!mState) return;

        QueryList entry{{}, std::move(mState)};
        const auto drawBox = [&] { DrawManager::DrawBox(context, entry.state->mWorldBox, true, *mEffect); };
        // Without a device, or when no query can begin, the entry goes on with an undrawn test.
        // Its missing result later counts as visible, so a held-back state is still released.
        if (AVirtualDevice* device = context.VirtualDevice()) entry.test.Draw(*device, drawBox, mDepthState);
        mAgent->AddOcclusionQuery(std::move(entry));
    }

private:
    AutoPtr<OcclusionAgent> mAgent;
    AutoPtr<EffectInstance> mEffect;
    const ADepthStencilState* mDepthState;
    TraversalStatePtr mState;
};

/// The front of such a box is clipped away, so its test says nothing about what lies within.
bool ReachesBehindNearPlane(const ADrawContext& context, const SBox3& box) {
    const Plane<float>& nearPlane = context.ComputeViewPlanes()[ADrawContext::NearPlane];
    // Corners i and kCornerCount - 1 - i are opposite, so this is the corner with the smallest
    // distance to the plane. If it lies in front, the whole box does.
    const vec3d nearest = box[SBox3::kCornerCount - 1 - nearPlane.FarthestCorner()];
    return nearPlane.Distance(vec3f(ALocaleStrategy::ConvertPoint(nearest, nullptr, context.ViewLocale()))) < 0;
}

/// A box reaching to infinity cannot be drawn, and a test of it would find it hidden for good: a cell holding a node
/// placed there would take every other member along.
bool CannotBeDrawn(const SBox3& box) {
    return !box.IsEmpty() && !(IsFinite(box.mMin) && IsFinite(box.mMax));
}

/// Unlike a render node, a cell may be visited by two threads at once, below a group that is shared.
std::unique_lock<Threads::Mutex> LockIfCell(ISpatialNode& node) {
    static Threads::MutexPool sMutexes;
    return node.IsCell() ? std::unique_lock(sMutexes.For(&node)) : std::unique_lock<Threads::Mutex>();
}

} // namespace

OcclusionMonitor* OcclusionAgent::MonitorOf(const ISpatialNode& node) {
    return node.GetAttachment<OcclusionMonitor>(OcclusionMonitorID());
}

OcclusionAgent::OcclusionAgent() {
    Parameters().Declare(ItemEffectID(), EParameterType::EffectInstance);
}

OcclusionAgent::~OcclusionAgent() = default;

bool OcclusionAgent::BeginPass(ADrawContext& context, IWorld*, bool) {
    mIssued = 0;
    mClaimed = 0;
    mVisibleResults = 0;

    mIsActive = SupportsOcclusionQueries(context);
    mEffect = Parameters()[ItemEffectID()]->AsObject<EffectInstance>();
    if (mIsActive && !mEffect) mEffect = NewEffectInstance(context.VirtualDevice(), StockEffectNames::Solid());
    return true;
}

EAgentControl OcclusionAgent::Visit(ADrawContext& context, TraversalState& state, IteratorPtr&) {
    ISpatialNode& node = *state.mpNode;
    const ISpatialCell* cell = node.SpatialCell();
    if (!mIsActive || (cell && !cell->IsLeaf()) || state.mActiveLOD <= kImposterLOD) return EAgentControl::Continue;

    mCandidates.Increment();
    const OcclusionMonitor monitor = CountFrame(node);
    // A monitor of a new node is 0 and 0, which makes it due at once. A node that is due but finds
    // the budget spent is drawn untested and stays due. The plain load spares the shared counter a
    // write once it is full; `fetch_add` then decides among threads that passed the load together,
    // so no more than `mBudget` tests are claimed.
    if (monitor.framesSinceTest < monitor.testInterval || CannotBeDrawn(state.mWorldBox) ||
        ReachesBehindNearPlane(context, state.mWorldBox)) {
        OnObjectSkipped(node);
    } else if (mClaimed.load(std::memory_order_relaxed) < mBudget &&
               mClaimed.fetch_add(1, std::memory_order_relaxed) < mBudget) {
        // Past its interval is a node that was hidden at its last test, or one that was due
        // earlier and not tested. One that has just fallen due, as with 11 and 11, is drawn at
        // once. The flag must be set before the item is made, because the item's clone carries it
        // to `ReadOldestQuery`.
        if (monitor.framesSinceTest > monitor.testInterval) state.mFlags |= TraversalFlags::HeldBack;
        RealizeOcclusionItem(context, state);
    }
    return EAgentControl::Continue;
}

OcclusionMonitor OcclusionAgent::CountFrame(ISpatialNode& node) {
    const auto lock = LockIfCell(node);
    if (OcclusionMonitor* monitor = MonitorOf(node)) {
        ++monitor->framesSinceTest;
        // A copy, taken under the lock, so that the caller can decide on it after the lock is
        // gone.
        return *monitor;
    }

    node.SetIDeleteAttachment(OcclusionMonitorID(), std::make_unique<OcclusionMonitor>());
    return {};
}

void OcclusionAgent::RealizeOcclusionItem(ADrawContext&, TraversalState& state) {
    AddOcclusionItem(state, nullptr);
}

void OcclusionAgent::AddOcclusionItem(TraversalState& state, const ADepthStencilState* depthState) {
    state.mRenderItems.push_back(Make<OcclusionRenderItem>(*this, *mEffect, depthState, state.Clone()));
}

void OcclusionAgent::AddOcclusionQuery(QueryList entry) {
    if (!mIsActive) return;

    mQueries.push_back(std::move(entry));
    ++mIssued;
}

// Stops reading at the first state released, so it waits for no more results than it needs. Null
// means that both lists are empty.
TraversalStatePtr OcclusionAgent::GetDeferred(ADrawContext&) {
    while (mDeferred.empty() && !mQueries.empty())
        ReadOldestQuery();
    if (mDeferred.empty()) return nullptr;

    TraversalStatePtr state = std::move(mDeferred.front());
    mDeferred.pop_front();
    return state;
}

void OcclusionAgent::ReadOldestQuery() {
    QueryList entry = std::move(mQueries.front());
    mQueries.pop_front();

    ISpatialNode& node = *entry.state->mpNode;
    // `Visit` attached the monitor before it had the item made, so there is one here.
    OcclusionMonitor& monitor = *MonitorOf(node);
    const std::optional<std::uint64_t> samples = entry.test.Samples();
    const bool isVisible = !samples || *samples > 0;

    // With no result the monitor stays as it is, so the node is still due and will be held back if
    // its next visit gets a test.
    if (!samples) {
        OnObjectSkipped(node);
    } else if (isVisible) {
        monitor.framesSinceTest = 0;
        // The interval goes 0, 1, 11, 21 and so on, so a node that keeps showing is tested ever
        // more rarely.
        monitor.testInterval += monitor.testInterval == 0 ? 1 : kIntervalStep;
        OnObjectVisible(node);
    } else {
        // `framesSinceTest` is left alone: the next visit raises it above 0, which makes the node
        // due and held back.
        monitor.testInterval = 0;
        OnObjectInvisible(node);
    }

    if (isVisible) ++mVisibleResults;
    UpdateQueryList(isVisible && entry.state->HasAny(TraversalFlags::HeldBack), entry);
}

void OcclusionAgent::UpdateQueryList(bool release, QueryList& entry) {
    if (!release) return;

    entry.state->mFlags &= ~TraversalFlags::HeldBack;
    mDeferred.push_back(std::move(entry.state));
}

void OcclusionAgent::EndPass(ADrawContext&, IWorld*) {
    // Clearing the flag first makes `AddOcclusionQuery` drop anything that comes later. A pass
    // that was not active leaves the budget as it was.
    if (!std::exchange(mIsActive, false)) return;

    // Results nobody fetched still count for the monitors and the budget. States released this
    // late are not drawn any more, hence the clearing.
    while (!mQueries.empty())
        ReadOldestQuery();
    mDeferred.clear();
    AdjustBudget();
}

void OcclusionAgent::AdjustBudget() {
    const int hidden = QueriesIssued() - mVisibleResults;
    // The first active pass discards the initial budget, so the number of candidates decides: 2000
    // of them give 200. From a budget of 200, 151 hidden nodes raise it to 250, 99 lower it to
    // 180, and 100 to 150 keep it, before the lower bounds below apply.
    if (std::exchange(mIsFirstPass, false))
        mBudget = 0;
    else if (hidden > mBudget * 3 / 4)
        mBudget += mBudget / 4;
    else if (hidden < mBudget / 2)
        mBudget -= mBudget / kBudgetDivisor;

    mBudget = std::max({mBudget, mCandidates.Take() / kBudgetDivisor, kSmallestBudget});
}

} // namespace QEL::Graphics
