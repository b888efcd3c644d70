// How a BSPCell chooses its plane and hands its members to its children.

#include <qel/toolkit/cells/BSPCell.h>

#include <qel/platform/objects/support/ScopeGuard.h>
#include <qel/platform/objects/threads/Parallel.h>
#include <qel/toolkit/cells/BoundarySearch.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <typeinfo>

namespace QEL::Graphics {

float BSPCell::msMedianSplitMinCellCapacity = 24.0f;
float BSPCell::msMeanWidthMinCellCapacity = 24.0f;
float BSPCell::msMinMemberRatio = 0.15f;
float BSPCell::msMaxCost = 0.9f;
int BSPCell::msMaxSortCount = 256;

namespace {

/// The fewest members for a split by median or by triangle count.
constexpr int kFixedCellCapacity = 24;
constexpr int kLargestMultiplier = 255;
constexpr int kFewestMembersMovedByMedian = 3;
constexpr std::int64_t kFewestVerticesToSplit = 10000;
/// Room that a split leaves in each of the three member lists beyond the members that it gives them: moved nodes
/// arrive one at a time, and a list without room is copied whole for the first.
constexpr int kRoomForArrivals = 2;
constexpr std::int64_t kFewestVerticesPerSide = 500;

int LongestAxis(const SBox3& box) {
    return box.AxisByLength()[2];
}

int NextAxis(int axis) {
    return (axis + 1) % 3;
}

struct WeightedMember {
    ARenderNode* mNode;
    double mCentre;
    int mVertexCount;
};

/// How many of the members, taken in order, come nearest to holding half of all vertices; 0 when that would leave one
/// side too few.
int CountOfLowerHalf(std::span<const WeightedMember> members, std::int64_t vertexCount) {
    const std::int64_t half = vertexCount / 2;
    std::int64_t below = 0;
    int count = 0;
    while (below + members[count].mVertexCount <= half)
        below += members[count++].mVertexCount;

    const std::int64_t middle = members[count].mVertexCount;
    const bool middleLiesMostlyBelow = 2 * (below + middle - half) < middle;
    if (middleLiesMostlyBelow) {
        below += middle;
        ++count;
    }
    return std::min(below, vertexCount - below) >= kFewestVerticesPerSide ? count : 0;
}

} // namespace

// The turns of ties.

namespace {

/// The turn that the next split to start takes first: 1 for the lower side.
std::atomic<unsigned> gNextTie = 1;

/// The smaller child of a cell whose children are split on two threads.
constexpr std::size_t kFewestMembersSplitApart = 1024;

} // namespace

BSPCell::TieBreaks*& BSPCell::CurrentTies() {
    thread_local TieBreaks* current = nullptr;
    return current;
}

bool BSPCell::NextTieGoesLower(bool exact) {
    if (TieBreaks* const ties = CurrentTies()) return ties->NextGoesLower(exact);
    return gNextTie.fetch_xor(1, std::memory_order_relaxed) != 0;
}

bool BSPCell::SplitCell() {
    // A split that another reaches on this thread, a child's or another tree's while a box is measured, takes its turns
    // in the same order.
    if (TieBreaks* const ties = CurrentTies()) return SplitSubtree(*ties);

    const unsigned first = gNextTie.load(std::memory_order_relaxed);
    TieBreaks ties(first);
    CurrentTies() = &ties;
    const ScopeGuard leave([] { CurrentTies() = nullptr; });
    const bool split = SplitSubtree(ties);
    if (ties.Next() != first) gNextTie.fetch_xor(1, std::memory_order_relaxed);
    return split;
}

bool BSPCell::SplitSubtree(TieBreaks& ties) {
    const auto lock = LockUnlessSettled();
    if (mSplitState.load(std::memory_order_relaxed) != ESplitState::Due) return false;

    mSplitState.store(ESplitState::Running, std::memory_order_relaxed);
    const ScopeGuard settle([this] { mSplitState.store(ESplitState::Settled, std::memory_order_release); });
    if (mLevel == kDeepestLevel || !SplitByStrategy()) return false;

    if (SplitsChildrenApart()) {
        SplitChildrenApart(ties);
    } else {
        mUpper->SplitSubtree(ties);
        mLower->SplitSubtree(ties);
    }
    return true;
}

bool BSPCell::SplitsChildrenApart() const {
    // A subclass keeps something in step with its members through the hooks, which expect one thread.
    return typeid(*this) == typeid(BSPCell) && mLower->mMembers.size() >= kFewestMembersSplitApart &&
           mUpper->mMembers.size() >= kFewestMembersSplitApart;
}

void BSPCell::SplitChildrenApart(TieBreaks& ties) {
    // The lower child takes its turns after all of the upper child's, whose number is known only once it is split: it
    // starts from the turn that follows this cell's, and keeps its tree unless a turn decided a side and the guess
    // proves wrong. What it needs to start again is only what it holds now.
    std::vector<ARenderNode*> lowerMembers;
    lowerMembers.reserve(mLower->mMembers.size());
    for (const auto& member : mLower->mMembers)
        lowerMembers.push_back(member.Get());
    const SBox3 lowerBox = mLower->mBox;
    const std::uint8_t lowerAxis = mLower->mAxis;
    const unsigned guess = ties.Next();
    TieBreaks lowerTies(guess);

    ParallelFor(0, 2, [&](std::size_t child) {
        TieBreaks& own = child == 0 ? ties : lowerTies;
        TieBreaks* const outer = std::exchange(CurrentTies(), &own);
        const ScopeGuard restore([outer] { CurrentTies() = outer; });
        (child == 0 ? mUpper : mLower)->SplitSubtree(own);
    });

    const bool guessedWrong = ties.Next() != guess;
    if (guessedWrong && lowerTies.Decided()) {
        RefillLower(lowerMembers, lowerBox, lowerAxis);
        mLower->SplitSubtree(ties);
        return;
    }
    // Where no turn decided, the lower tree holds whatever its first turn, and took as many turns.
    ties.Continue(lowerTies, guessedWrong);
}

void BSPCell::RefillLower(std::span<ARenderNode* const> members, const SBox3& box, std::uint8_t axis) {
    // All that can run out of memory comes first, the new cell with room for every member, so that a failure leaves
    // the old tree as it was.
    const ListOfNodes held(members.begin(), members.end());
    AutoPtr<BSPCell> fresh = CreateBSPCell(this, mLevel + 1, int(held.size()), mStrategy);
    fresh->mBox = box;
    fresh->mBoxValid.store(true, std::memory_order_relaxed);
    fresh->mAxis = axis;
    fresh->mSpace = ChildSpace(true);
    fresh->mReachInPixels = mReachInPixels;
    fresh->mReachInModelUnits = mReachInModelUnits;

    // The old tree still holds the members, and its cells must leave them before the new cell takes them.
    mLower->ForgetCrowding();
    mLower = std::move(fresh);
    // The new lower child has no children yet; the old one's go with it.
    mLower->NoteChildrenInParent();
    NoteChildrenInParent();
    for (const auto& member : held)
        mLower->Append(*member);
    mLower->mSplitState.store(ESplitState::Due, std::memory_order_relaxed);
}

void BSPCell::NoteChildrenInParent() const {
    if (!mParent) return;
    const std::size_t first = mParent->mUpper.Get() == this ? 0 : 2;
    mParent->mGrandchildren[first].store(mUpper.Get(), std::memory_order_relaxed);
    mParent->mGrandchildren[first + 1].store(mLower.Get(), std::memory_order_relaxed);
}

void BSPCell::ForgetCrowding() {
    CountCrowding(mMembers.size(), 0);
    if (!mUpper) return;
    mUpper->ForgetCrowding();
    mLower->ForgetCrowding();
}

bool BSPCell::SplitByStrategy() {
    switch (mStrategy) {
    case ESplitStrategy::MedianCyclingAxes:
    case ESplitStrategy::MedianLongestAxis: return SplitCellMedian();
    case ESplitStrategy::TriangleCount: return SplitCellTriCount();
    case ESplitStrategy::Boundaries:
    case ESplitStrategy::TightBoundaries: return SplitCellBoundaries();
    }
    return false;
}

void BSPCell::SplitThresholdMultiplier(int multiplier) {
    mThresholdMultiplier = std::uint8_t(std::clamp(multiplier, 0, kLargestMultiplier));
}

/// Every try makes the next need more members, so that a cell which cannot be split is not searched at each addition.
bool BSPCell::ClaimSplitAttempt(float capacity) {
    if (float(mThresholdMultiplier) * capacity > float(mMembers.size())) return false;

    SplitThresholdMultiplier(mThresholdMultiplier + 1);
    return true;
}

std::vector<SBox3> BSPCell::GatherMemberBoxes() const {
    std::vector<SBox3> boxes;
    boxes.reserve(mMembers.size());
    for (const auto& member : mMembers)
        boxes.push_back(member->WorldBox());
    return boxes;
}

bool BSPCell::SplitCellMedian() {
    if (!ClaimSplitAttempt(kFixedCellCapacity)) return false;

    const std::vector<SBox3> boxes = GatherMemberBoxes();
    int axis = mStrategy == ESplitStrategy::MedianLongestAxis ? LongestAxis(WorldBox()) : mAxis;
    for (int tries = 0; tries < 3; ++tries, axis = NextAxis(axis)) {
        if (SplitCellSpatialMedian(axis, boxes)) return true;
    }
    return false;
}

bool BSPCell::SplitCellSpatialMedian(int axis, MemberBoxes boxes) {
    const SBox3 cellBox = WorldBox();
    const double length = cellBox.LengthByAxis(axis);
    if (!(length > 0.0)) return false;

    SplitPlane plane{axis, cellBox.mMin[axis] + 0.5 * length};
    for (const SBox3& box : boxes) {
        const EFit fit = CheckNodeFit(box, axis, plane.mPosition, 0.0);
        plane.mUpperCount += fit == EFit::Upper;
        plane.mLowerCount += fit == EFit::Lower;
    }
    if (plane.mUpperCount + plane.mLowerCount < kFewestMembersMovedByMedian) return false;

    SplitCellByPlane(plane, 0.0, boxes);
    mUpper->mAxis = mLower->mAxis = std::uint8_t(NextAxis(axis));
    return true;
}

bool BSPCell::SplitCellTriCount() {
    const int count = int(mMembers.size());
    if (count < kFixedCellCapacity * mThresholdMultiplier) return false;

    const int axis = LongestAxis(WorldBox());
    std::vector<WeightedMember> sorted;
    std::int64_t vertexCount = 0;
    for (const auto& member : mMembers) {
        const double centre = member->WorldBox().Center()[axis];
        sorted.push_back({member.Get(), std::isnan(centre) ? 0.0 : centre, GetVertexCount(member.Get())});
        vertexCount += sorted.back().mVertexCount;
    }
    if (vertexCount < kFewestVerticesToSplit) return false;

    std::ranges::sort(sorted, {}, &WeightedMember::mCentre);
    const int lowerCount = CountOfLowerHalf(sorted, vertexCount);
    if (lowerCount == 0) return false;

    const double position = (sorted[lowerCount - 1].mCentre + sorted[lowerCount].mCentre) / 2;
    CreateChildren({axis, position, count - lowerCount, lowerCount});
    for (int i = 0; i < count; ++i) {
        ARenderNode& member = *sorted[i].mNode;
        (i < lowerCount ? mLower : mUpper)->Insert(member, member.WorldBox(), false, this);
    }
    RemoveAllMembers();
    mBoxValid.store(true, std::memory_order_release); // The members only moved down.
    CheckChildrenNest();
    PostSplit();
    return true;
}

bool BSPCell::SplitCellBoundaries() {
    if (!ClaimSplitAttempt(msMeanWidthMinCellCapacity)) return false;

    const std::vector<SBox3> boxes = GatherMemberBoxes();
    const SplitProblem problem{WorldBox(), boxes, msMinMemberRatio};
    const ESplitCost cost = mStrategy == ESplitStrategy::TightBoundaries ? ESplitCost::Tight : ESplitCost::Plain;
    const RatedSplitPlane plane = int(boxes.size()) > msMaxSortCount
                                      ? SplitCellBinnedBoundaries(problem, msMaxSortCount)
                                      : SplitCellSortedBoundaries(problem, cost);
    if (plane.mCost > msMaxCost) return false;

    SplitCellByPlane(plane, msMinMemberRatio, boxes);
    return true;
}

void BSPCell::CreateChildren(const SplitPlane& plane) {
    mAxis = std::uint8_t(plane.mAxis);
    mSplitPosition = plane.mPosition;
    PreSplit();

    mLower = CreateBSPCell(this, mLevel + 1, plane.mLowerCount + kRoomForArrivals, mStrategy);
    mUpper = CreateBSPCell(this, mLevel + 1, plane.mUpperCount + kRoomForArrivals, mStrategy);
    mLower->mSpace = ChildSpace(true);
    mUpper->mSpace = ChildSpace(false);
    mLower->mReachInPixels = mUpper->mReachInPixels = mReachInPixels;
    mLower->mReachInModelUnits = mUpper->mReachInModelUnits = mReachInModelUnits;
    // They grow by boxes that were read just now, so there is nothing to compute again.
    mLower->mBoxValid.store(true, std::memory_order_relaxed);
    mUpper->mBoxValid.store(true, std::memory_order_relaxed);
    NoteChildrenInParent();
}

void BSPCell::SplitCellByPlane(const SplitPlane& plane, double toleranceFactor, MemberBoxes boxes) {
    const double tolerance = WorldBox().LengthByAxis(plane.mAxis) * toleranceFactor;
    CreateChildren(plane);

    const std::size_t before = mMembers.size();
    for (std::size_t i = before; i-- > 0;) {
        if (!PushNode(*mMembers[i], boxes[i], false, tolerance)) continue;
        MemberRemoved(mMembers[i].Get());
        mMembers[i].Reset();
    }
    std::erase(mMembers, nullptr);
    CountCrowding(before, mMembers.size());
    if (mMembers.capacity() > mMembers.size() + kRoomForArrivals) {
        UnorderedListOfNodes kept;
        kept.reserve(mMembers.size() + kRoomForArrivals);
        std::ranges::move(mMembers, std::back_inserter(kept));
        mMembers = std::move(kept);
    }
    CheckChildrenNest();
    PostSplit();
}

void BSPCell::CheckChildrenNest() const {
    // The children grew by the members' boxes as they are now, which this cell's box holds unless one changed
    // unnoticed.
    CheckNests(mBox, mLower->mBox);
    CheckNests(mBox, mUpper->mBox);
}

void BSPCell::ReclaimSmallChildren() {
    if (!mUpper) return;

    const float fullCell = float(mThresholdMultiplier) * msMeanWidthMinCellCapacity;
    for (BSPCell* const child : {mUpper.Get(), mLower.Get()}) {
        child->SplitCell();
        if (float(child->mMembers.size()) >= fullCell) continue;

        while (!child->mMembers.empty()) {
            const AutoPtr<ARenderNode> member = child->mMembers.back();
            child->RemoveMember(int(child->mMembers.size()) - 1);
            Append(*member);
        }
    }
}

} // namespace QEL::Graphics
