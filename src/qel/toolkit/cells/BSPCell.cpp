#include <qel/toolkit/cells/BSPCell.h>

#include <qel/platform/objects/strings/Format.h>
#include <qel/platform/objects/support/Containers.h>
#include <qel/platform/objects/support/Prefetch.h>
#include <qel/platform/objects/threads/Parallel.h>
#include <qel/toolkit/worlds/AWorld.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace QEL::Graphics {

namespace {

/// A search splits a leaf with more members than this, rather than scan it again and again.
constexpr std::size_t kMostMembersToScan = 9999;

/// Visiting the two children of a cell, in units of visiting one member.
constexpr double kCostOfChildren = 2.0;

/// Nodes measured by one task when the boxes of many are wanted at once.
constexpr std::size_t kNodesPerTask = 2048;

/// Computes the boxes of many nodes on several threads, into the nodes' own caches, for their filing in order to read.
/// A box is the same wherever it is computed, but a node with children may measure a world of its own, whose tree then
/// splits and takes turns of ties: that is left to the filing, in order.
void MeasureBoxes(const ListOfNodes& nodes) {
    if (nodes.size() < 2 * kNodesPerTask) return;
    ParallelFor(0, (nodes.size() + kNodesPerTask - 1) / kNodesPerTask, [&](std::size_t task) {
        const std::size_t end = std::min(nodes.size(), (task + 1) * kNodesPerTask);
        for (std::size_t i = task * kNodesPerTask; i < end; ++i) {
            ARenderNode* const node = nodes[i].Get();
            if (node && !node->HasChildren()) node->WorldBox();
        }
    });
}

/// `IncludeBox` of a box known not to be empty, without the call: it runs at every level of a descent.
inline void Grow(SBox3& box, const SBox3& other) {
    box.mMin = {std::min(box.mMin.x, other.mMin.x), std::min(box.mMin.y, other.mMin.y),
                std::min(box.mMin.z, other.mMin.z)};
    box.mMax = {std::max(box.mMax.x, other.mMax.x), std::max(box.mMax.y, other.mMax.y),
                std::max(box.mMax.z, other.mMax.z)};
    box.mRadius = SBox3::kRadiusNotComputed;
}

/// Whether `inner` lies within `outer` on every axis; a coordinate that is not a number does not count against it.
inline bool Encloses(const SBox3& outer, const SBox3& inner) {
    return !(inner.mMin.x < outer.mMin.x) && !(inner.mMin.y < outer.mMin.y) && !(inner.mMin.z < outer.mMin.z) &&
           !(inner.mMax.x > outer.mMax.x) && !(inner.mMax.y > outer.mMax.y) && !(inner.mMax.z > outer.mMax.z);
}

/// Whether `outer` holds `inner` on every axis, where a coordinate that is not a number counts against it, unlike
/// `Encloses`: for telling whether the cells' boxes nest, which never hold such a coordinate (they grow by `std::min`
/// and `std::max` from empty, which pass one over). An empty box is held by any.
inline bool Holds(const SBox3& outer, const SBox3& inner) {
    if (inner.IsEmpty()) return true;
    return outer.mMin.x <= inner.mMin.x && outer.mMin.y <= inner.mMin.y && outer.mMin.z <= inner.mMin.z &&
           inner.mMax.x <= outer.mMax.x && inner.mMax.y <= outer.mMax.y && inner.mMax.z <= outer.mMax.z;
}

/// Whether `box` lies within `space` clear of its faces, with no coordinate that is not a number and no axis on which
/// it is empty.
inline bool LiesClearWithin(const SBox3& space, const SBox3& box) {
    for (int axis = 0; axis < 3; ++axis) {
        const double low = box.mMin[axis];
        const double high = box.mMax[axis];
        if (!(low <= high && space.mMin[axis] < low && high < space.mMax[axis])) return false;
    }
    return true;
}

/// Of a home's list of members, as many lines as 128 members take: taking a node out looks for it from the start of
/// the list, and a node that moved before lies at the end of it.
constexpr std::size_t kHomeMemberLines = 16;

/// Asks for every cache line of `size` bytes from `begin`, to be written. A block of the heap starts on any 16 bytes
/// of a line, so its last bytes may lie on a line that steps of a line from its start do not reach.
void PrefetchLinesForWriting(const void* begin, std::size_t size) {
    if (size == 0) return;
    const auto* const bytes = static_cast<const char*>(begin);
    for (std::size_t offset = 0; offset < size; offset += 64)
        PrefetchForWriting(bytes + offset);
    PrefetchForWriting(bytes + size - 1);
}

/// The slot that the next member of `members` takes; null without room, where that member moves the list instead.
const void* SlotOfNextMember(const UnorderedListOfNodes& members) {
    return members.size() < members.capacity() ? members.data() + members.size() : nullptr;
}

} // namespace

/// A cell spans a few cache lines, and a descent reads each; asking for all at once lets their misses overlap.
void BSPCell::Prefetch(const BSPCell* cell) {
    const char* const bytes = reinterpret_cast<const char*>(cell);
    for (std::size_t offset = 0; offset < sizeof(BSPCell); offset += 64)
        __builtin_prefetch(bytes + offset);
}

void BSPCell::PrefetchMembers(const BSPCell& cell) {
    // A leaf's members may span several lines.
    constexpr std::size_t kMemberLines = 4;
    const auto* const members = reinterpret_cast<const char*>(cell.mMembers.data());
    const std::size_t bytes = cell.mMembers.size() * sizeof(cell.mMembers[0]);
    for (std::size_t offset = 0; offset < std::min(bytes, kMemberLines * 64); offset += 64)
        __builtin_prefetch(members + offset);
}

void BSPCell::PrefetchMemberList(const BSPCell& cell, std::size_t lines) {
    const auto* const members = reinterpret_cast<const char*>(cell.mMembers.data());
    const std::size_t bytes = cell.mMembers.size() * sizeof(cell.mMembers[0]);
    for (std::size_t offset = 0; offset < std::min(bytes, lines * 64); offset += 64)
        __builtin_prefetch(members + offset);
}

void BSPCell::PrefetchBelow(const BSPCell& cell) {
    // A search reads the members of each cell on its road.
    PrefetchMembers(cell);
    // Of the children, only what a search reads: the box, the children and the members.
    for (const BSPCell* child : {cell.mUpper.Get(), cell.mLower.Get()}) {
        if (!child) break;
        __builtin_prefetch(&child->mBox);
        __builtin_prefetch(&child->mUpper);
        __builtin_prefetch(&child->mMembers);
    }
}

void BSPCell::PrefetchRoads(std::span<ISpatialNode* const> nodes) const {
    // Enough roads at once to cover the latency of memory, few enough that their lines stay in the cache.
    constexpr std::size_t kRoadsAtOnce = 32;
    // How far up from its home a node's filing again is fetched, where it files about the home.
    constexpr int kNearLevels = 2;
    struct Road {
        SBox3 box;
        const BSPCell* cell;
    };
    std::array<Road, kRoadsAtOnce> roads;
    std::array<const BSPCell*, kRoadsAtOnce> climbs;
    // While the boxes nest, a node leaves its home and is filed again about it, without the road from the root.
    const bool nested = mBoxesNest.load(std::memory_order_relaxed);

    for (std::size_t start = 0; start < nodes.size(); start += kRoadsAtOnce) {
        const std::span chunk = nodes.subspan(start, std::min(kRoadsAtOnce, nodes.size() - start));
        for (const ISpatialNode* node : chunk) {
            // A geometry node's kept box, which taking it out and filing it again read, ends on its third line.
            __builtin_prefetch(node);
            __builtin_prefetch(reinterpret_cast<const char*>(node) + 64);
            __builtin_prefetch(reinterpret_cast<const char*>(node) + 128);
        }
        PrefetchBelow(*this);

        std::size_t count = 0;
        std::size_t climbing = 0;
        for (ISpatialNode* node : chunk) {
            ARenderNode* const member = node ? node->RenderNode() : nullptr;
            if (!member) continue;
            // A node with a home is looked for there, and the way up from it to the root is checked.
            if (const BSPCell* const home = mParent ? nullptr : HomeInTree(*member)) {
                Prefetch(home);
                climbs[climbing++] = home;
                continue;
            }
            // A box yet to be computed would be computed here, ahead of its time.
            if (!member->HasAny(NodeFlags::WorldBoxValid)) continue;
            const SBox3 box = member->WorldBox();
            if (!box.IsEmpty() && Encloses(mBox, box)) roads[count++] = {box, this};
        }

        // Each round reads the cells that the one before asked for, and asks for their parents; the first also for
        // the homes' members. Filing again about a home climbs only until the node's box lies within a cell's space,
        // which seldom takes more than a few levels, where taking the node out climbs to the root.
        const int levels = nested ? kNearLevels : kDeepestLevel;
        for (int round = 0; climbing > 0 && round < levels; ++round) {
            std::size_t going = 0;
            for (const BSPCell* const cell : std::span(climbs).first(climbing)) {
                // The whole list that taking the node out reads, unless it is longer than any leaf's. While the boxes
                // nest the fetch of the filings asks for it last, nearer to the apply.
                if (round == 0 && !nested) PrefetchMemberList(*cell, kHomeMemberLines);
                const BSPCell* const parent = cell->mParent;
                if (!parent || parent == this) continue;
                Prefetch(parent);
                climbs[going++] = parent;
            }
            climbing = going;
        }

        // Each round reads the children that the one before asked for, and asks for those of the next level.
        while (count > 0) {
            std::size_t going = 0;
            for (const Road& road : std::span(roads).first(count)) {
                const BSPCell* const upper = road.cell->mUpper.Get();
                if (!upper) continue;
                const BSPCell* const lower = road.cell->mLower.Get();
                const BSPCell* const next = Encloses(upper->mBox, road.box)   ? upper
                                            : Encloses(lower->mBox, road.box) ? lower
                                                                              : nullptr;
                if (!next) continue;
                PrefetchBelow(*next);
                roads[going++] = {road.box, next};
            }
            count = going;
        }
    }
}

void BSPCell::PrefetchMembersEnd(const BSPCell& cell) {
    if (const void* const slot = SlotOfNextMember(cell.mMembers)) __builtin_prefetch(slot);
}

void BSPCell::PrefetchFilings(std::span<ISpatialNode* const> nodes, std::span<const SBox3> boxes) const {
    // Filing about the home is what the apply does while the boxes nest; from the root, the roads' fetch covers it.
    if (mParent || !mBoxesNest.load(std::memory_order_relaxed)) return;

    // A round waits for the slowest of its filings, and a long climb takes a round a level: the more filings share
    // the rounds, the fewer rounds a batch waits for.
    constexpr std::size_t kFilingsAtOnce = 128;
    struct Filing {
        const SBox3* box;
        const BSPCell* cell;
        /// Past the climb, on the way down.
        bool descending;
    };
    std::array<Filing, kFilingsAtOnce> filings;
    const std::size_t count = std::min(nodes.size(), boxes.size());

    for (std::size_t first = 0; first < count; first += kFilingsAtOnce) {
        std::size_t active = 0;
        for (std::size_t i = first; i < std::min(count, first + kFilingsAtOnce); ++i) {
            const ARenderNode* const member = nodes[i] ? nodes[i]->RenderNode() : nullptr;
            const BSPCell* const home = member ? HomeInTree(*member) : nullptr;
            if (home && !boxes[i].IsEmpty()) filings[active++] = {&boxes[i], home, false};
        }

        // Each round reads the cells that the one before asked for: up as `StartNear` climbs, to the first cell whose
        // space holds the box clear of its faces or to the root, then down from there as `Insert` descends, to the
        // cell that takes the node and the end of its members.
        while (active > 0) {
            std::size_t going = 0;
            for (Filing filing : std::span(filings).first(active)) {
                const BSPCell& cell = *filing.cell;
                if (!filing.descending) {
                    const BSPCell* const parent = cell.mParent;
                    if (parent && !LiesClearWithin(cell.mSpace, *filing.box)) {
                        Prefetch(parent);
                        filings[going++] = {filing.box, parent, false};
                        continue;
                    }
                    // The cells above the start grow until one holds the box: most often the first.
                    if (parent) __builtin_prefetch(&parent->mBox);
                    filing.descending = true;
                }
                const EFit fit =
                    cell.mUpper ? FitWithoutTolerance(*filing.box, cell.mAxis, cell.mSplitPosition) : EFit::Stays;
                if (fit == EFit::Stays) {
                    PrefetchMembersEnd(cell);
                    continue;
                }
                const BSPCell* const next = (fit == EFit::Lower ? cell.mLower : cell.mUpper).Get();
                Prefetch(next);
                filings[going++] = {filing.box, next, true};
            }
            active = going;
        }

        // Lines that the rounds only asked for were found gone by the time the apply read them, while those that
        // they read had stayed. So a last pass, on the lines that the rounds read, asks again for what taking each
        // node out and filing it again write: the home's list, the boxes that grow on the road, and the end of the
        // cell that takes the node, with the line through which that cell hears of its new member.
        for (std::size_t i = first; i < std::min(count, first + kFilingsAtOnce); ++i) {
            const ARenderNode* const member = nodes[i] ? nodes[i]->RenderNode() : nullptr;
            const BSPCell* const home = member ? HomeInTree(*member) : nullptr;
            if (!home) continue;
            PrefetchLinesForWriting(home->mMembers.data(),
                                    std::min(home->mMembers.size() * sizeof(home->mMembers[0]), kHomeMemberLines * 64));
            const SBox3& box = boxes[i];
            if (box.IsEmpty()) continue;
            // The filing's own climb; from the root where that ends there.
            const BSPCell* const start = StartNear(box, home);
            if (start) PrefetchLinesForWriting(&start->mParent->mBox, sizeof(SBox3));
            const BSPCell* cell = start ? start : this;
            for (;;) {
                PrefetchLinesForWriting(&cell->mBox, sizeof(SBox3));
                const EFit fit =
                    cell->mUpper ? FitWithoutTolerance(box, cell->mAxis, cell->mSplitPosition) : EFit::Stays;
                if (fit == EFit::Stays) break;
                cell = (fit == EFit::Lower ? cell->mLower : cell->mUpper).Get();
            }
            __builtin_prefetch(cell);
            if (const void* const slot = SlotOfNextMember(cell->mMembers)) PrefetchForWriting(slot);
        }
    }
}

BSPCell::BSPCell(BSPCell* parent, int level, int capacity, ESplitStrategy strategy)
    : mLevel(std::uint8_t(level)), mStrategy(strategy), mParent(parent), mRoot(parent ? parent->mRoot : this) {
    if (capacity > 0) mMembers.reserve(capacity);
}

BSPCell::~BSPCell() {
    // The tree goes as a whole, so the root's count of crowded cells needs no care.
    for (const auto& member : mMembers)
        Leave(*member, *this);
}

AutoPtr<BSPCell> BSPCell::CreateBSPCell(BSPCell* parent, int level, int capacity, ESplitStrategy strategy) {
    return Make<BSPCell>(parent, level, capacity, strategy);
}

std::unique_lock<Threads::Mutex> BSPCell::LockUnlessSettled() const {
    if (mSplitState.load(std::memory_order_acquire) == ESplitState::Settled) return {};
    return std::unique_lock(mMutex);
}

SBox3 BSPCell::WorldBox() {
    if (mBoxValid.load(std::memory_order_acquire)) return mBox;

    const std::lock_guard lock(mMutex);
    if (!mBoxValid.load(std::memory_order_relaxed)) {
        SBox3 box;
        for (const auto& member : mMembers)
            box.IncludeBox(member->WorldBox());
        if (mUpper) {
            box.IncludeBox(mUpper->WorldBox());
            box.IncludeBox(mLower->WorldBox());
        }
        // The box kept so far lies within the parent's; a member whose box changed unnoticed can take this one out.
        CheckNests(mBox, box);
        mBox = box;
        mBoxValid.store(true, std::memory_order_release);
    }
    return mBox;
}

IteratorPtr BSPCell::GetIterator(ESceneFilter) {
    SplitIfDue();
    return MakeIterator<BSPCellIterator>(*this);
}

// Adding.

void BSPCell::AddMember(ARenderNode* node, bool split) {
    if (!node) return;
    if (mParent) mRoot->mBoxesNest.store(false, std::memory_order_relaxed);
    Insert(*node, node->WorldBox(), split);
}

void BSPCell::AddMembers(const ListOfNodes& nodes) {
    const bool fillThenSplit = IsLeaf();
    if (fillThenSplit) {
        mMembers.reserve(mMembers.size() + nodes.size());
        // Filing reads each box, and most are yet to be computed.
        MeasureBoxes(nodes);
    }

    for (const auto& node : nodes)
        AddMember(node.Get(), !fillThenSplit);
    if (!nodes.empty()) SplitCell();
}

void BSPCell::Insert(ARenderNode& node, const SBox3& box, bool split, const BSPCell* movedFrom) {
    // Down the tree in a loop: an edit files its node anew from the root, and the levels are many.
    const bool grows = !box.IsEmpty();
    BSPCell* cell = this;
    for (;;) {
        if (grows) Grow(cell->mBox, box);
        if (!cell->mUpper) {
            cell->mSplitState.store(ESplitState::Due, std::memory_order_relaxed);
            break;
        }
        const EFit fit = FitWithoutTolerance(box, cell->mAxis, cell->mSplitPosition);
        if (fit == EFit::Stays) break;
        cell = (fit == EFit::Lower ? cell->mLower : cell->mUpper).Get();
        Prefetch(cell);
    }
    cell->Append(node, movedFrom);
    // A filing raises the reach of the cells above; a split moves members only down, into children that start with
    // their parent's.
    if (!movedFrom && StrokeReachesOutOfBox(node)) cell->RaiseReach(node);
    if (split) cell->SplitCell();
}

namespace {

constexpr std::uint8_t kNoReach = 0;
constexpr std::uint8_t kEndlessReach = 255;
/// Model units: code c stands for 2^((c - kUnitsCodeOfOne) / kUnitsCodesPerOctave).
constexpr double kUnitsCodeOfOne = 127;
constexpr double kUnitsCodesPerOctave = 8;

double PixelsOfCode(std::uint8_t code) {
    return code == kEndlessReach ? std::numeric_limits<double>::infinity() : double(code);
}

double ModelUnitsOfCode(std::uint8_t code) {
    if (code == kNoReach) return 0;
    if (code == kEndlessReach) return std::numeric_limits<double>::infinity();
    return std::exp2((double(code) - kUnitsCodeOfOne) / kUnitsCodesPerOctave);
}

/// The least code that stands for at least `reach`.
std::uint8_t CodeOf(double reach, double (*valueOf)(std::uint8_t), double guess) {
    if (!(reach > 0)) return kNoReach;
    int code = std::isfinite(guess) ? std::clamp(int(std::ceil(guess)), 1, int(kEndlessReach)) : kEndlessReach;
    // The guess may miss by a rounding either way.
    while (code > 1 && valueOf(std::uint8_t(code - 1)) >= reach)
        --code;
    while (code < kEndlessReach && valueOf(std::uint8_t(code)) < reach)
        ++code;
    return std::uint8_t(code);
}

} // namespace

ISpatialCell::StrokeReach BSPCell::ReachOfStrokes() const {
    return {PixelsOfCode(mReachInPixels), ModelUnitsOfCode(mReachInModelUnits)};
}

void BSPCell::RaiseReach(const ARenderNode& node) {
    const StrokeReach reach = ReachOfStroke(node);
    const std::uint8_t pixels = CodeOf(reach.pixels, PixelsOfCode, reach.pixels);
    const std::uint8_t units = CodeOf(reach.modelUnits, ModelUnitsOfCode,
                                      kUnitsCodeOfOne + kUnitsCodesPerOctave * std::log2(reach.modelUnits));
    // Every cell's reach holds its children's, so the first that holds this one ends the climb.
    for (BSPCell* cell = this; cell; cell = cell->mParent) {
        if (cell->mReachInPixels >= pixels && cell->mReachInModelUnits >= units) break;
        cell->mReachInPixels = std::max(cell->mReachInPixels, pixels);
        cell->mReachInModelUnits = std::max(cell->mReachInModelUnits, units);
    }
}

bool BSPCell::PushNode(ARenderNode& node, const SBox3& box, bool split, double tolerance) {
    const EFit fit = CheckNodeFit(box, mAxis, mSplitPosition, tolerance);
    if (fit == EFit::Stays) return false;

    (fit == EFit::Lower ? mLower : mUpper)->Insert(node, box, split, this);
    return true;
}

BSPCell::EFit BSPCell::CheckNodeFit(const SBox3& box, int axis, double position, double tolerance) {
    const double low = box.mMin[axis];
    const double high = box.mMax[axis];
    if (!(high - low >= 0.0)) return EFit::Stays;
    if (position > high) return EFit::Lower;
    if (position < low) return EFit::Upper;
    if (high - low >= tolerance) return EFit::Stays;

    const double twiceCentre = low + high;
    const bool tieGoesLower = NextTieGoesLower(twiceCentre == 2 * position);
    const bool centreIsBelow = tieGoesLower ? twiceCentre <= 2 * position : twiceCentre < 2 * position;
    return centreIsBelow ? EFit::Lower : EFit::Upper;
}

/// `CheckNodeFit` with no tolerance: a node that touches the plane stays, and no tie is broken.
BSPCell::EFit BSPCell::FitWithoutTolerance(const SBox3& box, int axis, double position) {
    const double low = box.mMin[axis];
    const double high = box.mMax[axis];
    if (!(high - low >= 0.0)) return EFit::Stays;
    if (position > high) return EFit::Lower;
    if (position < low) return EFit::Upper;
    return EFit::Stays;
}

void BSPCell::Append(ARenderNode& node, const BSPCell* movedFrom) {
    mMembers.emplace_back(&node);
    if (movedFrom)
        Move(node, *movedFrom, *this);
    else
        Arrive(node, *this);
    CountCrowding(mMembers.size() - 1, mMembers.size());
    MemberAdded(&node);
}

void BSPCell::CheckNests(const SBox3& outer, const SBox3& inner) const {
    if (!Holds(outer, inner)) mRoot->mBoxesNest.store(false, std::memory_order_relaxed);
}

SBox3 BSPCell::ChildSpace(bool lower) const {
    // A filing from the root stops at a plane that is not a number, and so below it at every cell.
    if (std::isnan(mSplitPosition)) return SBox3();
    SBox3 space = mSpace;
    if (lower)
        space.mMax[mAxis] = std::min(space.mMax[mAxis], mSplitPosition);
    else
        space.mMin[mAxis] = std::max(space.mMin[mAxis], mSplitPosition);
    return space;
}

void BSPCell::CountCrowding(std::size_t before, std::size_t after) {
    const int change = int(after > kMostMembersToScan) - int(before > kMostMembersToScan);
    if (change == 0) return;

    BSPCell* root = this;
    while (root->mParent)
        root = root->mParent;
    root->mCrowdedCells.fetch_add(change, std::memory_order_relaxed);
}

// Homes.

void BSPCell::Arrive(const ARenderNode& node, const BSPCell& cell) {
    // The tree goes first, and the home releases it: a reader that sees the home sees that tree or a later one.
    node.HomeTreeWord().store(reinterpret_cast<std::uintptr_t>(cell.mRoot), std::memory_order_relaxed);
    std::atomic<std::uintptr_t>& home = node.HomeCellWord();
    std::uintptr_t none = 0;
    if (!home.compare_exchange_strong(none, reinterpret_cast<std::uintptr_t>(&cell), std::memory_order_release,
                                      std::memory_order_relaxed))
        home.fetch_or(kSeveralHomes, std::memory_order_relaxed);
}

void BSPCell::Leave(const ARenderNode& node, const BSPCell& cell) {
    std::uintptr_t self = reinterpret_cast<std::uintptr_t>(&cell);
    node.HomeCellWord().compare_exchange_strong(self, 0, std::memory_order_relaxed);
}

void BSPCell::Move(const ARenderNode& node, const BSPCell& from, const BSPCell& to) {
    node.HomeTreeWord().store(reinterpret_cast<std::uintptr_t>(to.mRoot), std::memory_order_relaxed);
    std::atomic<std::uintptr_t>& home = node.HomeCellWord();
    std::uintptr_t expected = reinterpret_cast<std::uintptr_t>(&from);
    if (!home.compare_exchange_strong(expected, reinterpret_cast<std::uintptr_t>(&to), std::memory_order_release,
                                      std::memory_order_relaxed))
        home.fetch_or(kSeveralHomes, std::memory_order_relaxed);
}

BSPCell* BSPCell::HomeInTree(const ARenderNode& node) const {
    // Only this tree's own edits and walks record homes in it, and neither runs beside the caller: so a home that is
    // seen with this tree is in it, and one of another tree is never read.
    const std::uintptr_t home = node.HomeCellWord().load(std::memory_order_acquire);
    if (home == 0 || (home & kSeveralHomes) != 0) return nullptr;
    if (node.HomeTreeWord().load(std::memory_order_relaxed) != reinterpret_cast<std::uintptr_t>(mRoot)) return nullptr;
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the word is a cell's address, or a flag in its lowest bit.
    return reinterpret_cast<BSPCell*>(home);
}

BSPCell* BSPCell::FindHome(const ARenderNode& node, const SBox3& box, int& index) const {
    // A search starts at the root, and splits the crowded cells that it passes before it looks into them.
    if (mParent || mCrowdedCells.load(std::memory_order_relaxed) != 0) return nullptr;
    BSPCell* const home = HomeInTree(node);
    if (!home) return nullptr;

    // The search reaches the home only through cells whose boxes hold the node's, and the home is the one cell to find.
    // While the boxes nest, those above hold it wherever the home's does.
    if (!box.IsEmpty()) {
        const bool nested = mBoxesNest.load(std::memory_order_relaxed);
        for (const BSPCell* cell = home; cell; cell = nested ? nullptr : cell->mParent)
            if (!Encloses(cell->mBox, box)) return nullptr;
    }

    index = IndexOf(home->mMembers, &node);
    return index >= 0 ? home : nullptr;
}

BSPCell* BSPCell::StartNear(const SBox3& box, const BSPCell* former) const {
    if (mParent || !former || !mBoxesNest.load(std::memory_order_relaxed)) return nullptr;

    // From the root, a box clear within a cell's space passes each plane above it to the cell's side, and stops at
    // none.
    auto* cell = const_cast<BSPCell*>(former);
    while (cell->mParent && !LiesClearWithin(cell->mSpace, box))
        cell = cell->mParent;
    return cell->mParent ? cell : nullptr;
}

void BSPCell::AddMemberNear(ARenderNode& node, const BSPCell* former) {
    const SBox3 box = node.WorldBox();
    BSPCell* const start = StartNear(box, former);
    if (!start) {
        Insert(node, box, false);
        return;
    }
    // From the root the box would grow the start and every cell above it. Those that already hold it stay as they
    // are; since the boxes nest, the first cell on the way up that holds it, and every cell above that one, do.
    for (BSPCell* cell = start; cell && !Encloses(cell->mBox, box); cell = cell->mParent)
        Grow(cell->mBox, box);
    start->Insert(node, box, false);
}

// Finding and removing.

BSPCell* BSPCell::FindCellContainingNode(ISpatialNode* node) {
    ARenderNode* const member = node ? node->RenderNode() : nullptr;
    return member ? Search(*member, member->WorldBox()) : nullptr;
}

BSPCell* BSPCell::Search(const ARenderNode& node, const SBox3& box) {
    // A box that is empty or not a number may have been filed anywhere.
    const bool anywhere = box.IsEmpty();
    return anywhere || Encloses(mBox, box) ? SearchWithin(node, box, anywhere) : nullptr;
}

BSPCell* BSPCell::SearchWithin(const ARenderNode& node, const SBox3& box, bool anywhere) {
    if (mMembers.size() > kMostMembersToScan) SplitCell();

    if (BSPCell* const upper = mUpper.Get()) {
        BSPCell* const lower = mLower.Get();
        // Both children are read on most levels: the misses of the second overlap the search of the first.
        Prefetch(upper);
        Prefetch(lower);
        if (anywhere || Encloses(upper->mBox, box)) {
            if (BSPCell* const cell = upper->SearchWithin(node, box, anywhere)) return cell;
        }
        if (anywhere || Encloses(lower->mBox, box)) {
            if (BSPCell* const cell = lower->SearchWithin(node, box, anywhere)) return cell;
        }
    }
    return Contains(mMembers, &node) ? this : nullptr;
}

bool BSPCell::HoldsNowhere(const ARenderNode& node) const {
    // A search from the root splits the crowded cells that it passes, so it is skipped only while there are none.
    if (mParent || mCrowdedCells.load(std::memory_order_relaxed) != 0) return false;

    // Filing a node into another tree on another thread while this one takes it out would be two owners changing it
    // at once, which the notices do not allow either: so a node with one home, in another tree, is in none of this.
    const std::uintptr_t home = node.HomeCellWord().load(std::memory_order_acquire);
    if (home == 0) return true;
    if ((home & kSeveralHomes) != 0) return false;
    return node.HomeTreeWord().load(std::memory_order_relaxed) != reinterpret_cast<std::uintptr_t>(mRoot);
}

bool BSPCell::RemoveFromTree(ISpatialNode* node) {
    ARenderNode* const member = node ? node->RenderNode() : nullptr;
    const BSPCell* former = nullptr;
    return member && RemoveFromTree(*member, former);
}

bool BSPCell::RemoveFromTree(ARenderNode& node, const BSPCell*& former) {
    const SBox3 box = node.WorldBox();
    int index = -1;
    former = nullptr;
    if (BSPCell* const home = FindHome(node, box, index)) {
        former = home;
        return home->RemoveMember(index);
    }
    if (HoldsNowhere(node)) return false;
    BSPCell* const cell = Search(node, box);
    return cell && cell->RemoveMember(&node);
}

bool BSPCell::RemoveFromAnyCell(ARenderNode& node) {
    // With no box, the one home is taken as it stands, wherever the node's box has gone since.
    int index = -1;
    if (BSPCell* const home = FindHome(node, SBox3(), index)) return home->RemoveMember(index);
    if (HoldsNowhere(node)) return false;
    BSPCell* const cell = Search(node, SBox3());
    return cell && cell->RemoveMember(&node);
}

bool BSPCell::RemoveMember(ARenderNode* node) {
    return RemoveMember(IndexOf(mMembers, node));
}

bool BSPCell::RemoveMember(int index) {
    if (index < 0 || index >= int(mMembers.size())) return false;

    const AutoPtr<ARenderNode> member = std::move(mMembers[index]);
    RemoveUnorderedAt(mMembers, index);
    Leave(*member, *this);
    CountCrowding(mMembers.size() + 1, mMembers.size());
    mBoxValid.store(false, std::memory_order_relaxed);
    MemberRemoved(member.Get());
    return true;
}

void BSPCell::RemoveAllMembers() {
    for (const auto& member : mMembers)
        Leave(*member, *this);
    CountCrowding(mMembers.size(), 0);
    mBoxValid.store(false, std::memory_order_relaxed);
    mMembers = UnorderedListOfNodes();
}

// The shape of the tree.

int BSPCell::MemberCount() const {
    const auto lock = LockUnlessSettled();
    return int(mMembers.size());
}

bool BSPCell::IsLeaf() const {
    const auto lock = LockUnlessSettled();
    return !mUpper;
}

bool BSPCell::IsEmptyLeafWhileSplitting() const {
    const auto lock = LockUnlessSettled();
    return !mUpper && mMembers.empty();
}

int BSPCell::TotalMemberCount() const {
    const auto lock = LockUnlessSettled();
    return int(mMembers.size()) + (mUpper ? mUpper->TotalMemberCount() + mLower->TotalMemberCount() : 0);
}

bool BSPCell::ShowsNoMember() const {
    const auto lock = LockUnlessSettled();
    for (const auto& member : mMembers)
        if (member && !member->HasAny(NodeFlags::Hidden | NodeFlags::Excluded)) return false;
    return !mUpper || (mUpper->ShowsNoMember() && mLower->ShowsNoMember());
}

bool BSPCell::ShowsNothing() const {
    return typeid(*this) == typeid(BSPCell) && ShowsNoMember();
}

int BSPCell::TotalInteriorCellCount() const {
    return IsLeaf() ? 0 : 1 + mUpper->TotalInteriorCellCount() + mLower->TotalInteriorCellCount();
}

int BSPCell::TotalLeafCellCount() const {
    return TotalInteriorCellCount() + 1;
}

float BSPCell::TotalProbabilityCost() const {
    if (IsLeaf()) return GeometricProbability() * float(MemberCount());
    return float(GeometricProbability() * (MemberCount() + kCostOfChildren) + mUpper->TotalProbabilityCost() +
                 mLower->TotalProbabilityCost());
}

int BSPCell::GetVertexCount(ISpatialNode* node) {
    const ARenderNode* const renderNode = node ? node->RenderNode() : nullptr;
    int count = 0;
    for (int lod = kFinestLOD; renderNode && lod >= 0 && count <= 0; --lod)
        count = renderNode->VertexCountOfLOD(lod);
    return count;
}

void BSPCell::Dump(bool recurse, bool boxes) {
    if (IsLeaf()) {
        DumpLine(Level(), FormatA("Cell level %d with %d members is leaf", Level(), MemberCount()));
    } else {
        DumpLine(Level(), FormatA("Cell level %d interior node, split axis %d with %d members:", Level(), SplitAxis(),
                                  MemberCount()));
    }
    if (boxes) {
        DumpBox(Level(), "  BOX", WorldBox());
        for (int i = 0; i < MemberCount(); ++i)
            DumpBox(Level(), FormatA("    Member box %d", i), Member(i)->WorldBox());
    }
    DumpImp();

    if (recurse && !IsLeaf()) {
        mUpper->Dump(true, boxes);
        mLower->Dump(true, boxes);
    }
}

} // namespace QEL::Graphics
