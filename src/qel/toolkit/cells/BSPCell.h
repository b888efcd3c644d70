#pragma once

#include <qel/toolkit/cells/ISpatialCell.h>

#include <array>
#include <atomic>
#include <span>
#include <utility>

namespace QEL::Graphics {

struct SplitPlane;

/// How a cell chooses its plane.
enum class ESplitStrategy : std::uint8_t {
    MedianCyclingAxes = 0, ///< Halves the box, on the axis after its parent's.
    MedianLongestAxis = 1, ///< Halves the box on its longest axis.
    TriangleCount = 2,     ///< Halves the members' vertices.
    Boundaries = 3,        ///< The plane of least expected traversal cost.
    TightBoundaries = 4,   ///< The same, judging each side by the box of its own members.
};

/// A cell of a binary space partition: a leaf, or split for good by an axis-aligned plane into an upper and a lower
/// child. A split cell keeps the members that straddle its plane.
///
/// Adding a member only marks its leaf; the first walk to enter the leaf splits it, and the children in turn. Several
/// threads may enter at once: one splits, and the others wait for it, while the split of a large tree of plain cells
/// spreads over the processors. Boxes grow with their members, but the removal of a member shrinks only the box of its
/// own cell.
///
/// A member centred exactly on a plane goes to one side or the other by turns that all trees share. Within one split,
/// from a cell down through its children, the turns are taken in the order of one thread that splits each cell before
/// its upper and then its lower child: the tree is the same however many threads split it. (A member whose box is not
/// yet known when its cell splits, and whose box splits a tree of its own, is the exception: that tree takes the turns
/// that come when it is reached. Filing measures every box, so a split finds them known.)
///
/// Each node records in its `HomeCellWord` the cell that holds it while that is the only cell of any tree to hold it,
/// so that taking it out needs no search; a node that two cells have held at once is searched for from then on. Its
/// `HomeTreeWord` names the root of that cell's tree, so that a tree never reads the cells of another.
///
/// A cell's box holds the boxes of its children for as long as each member's box changes only between its leaving the
/// tree and its filing again: the root notes the first box found otherwise. Until then a node that leaves its home, and
/// a node filed again near the home that it left, need read only the cells about the home, not the road from the root.
class BSPCell : public Identified<BSPCell, ISpatialCell, "BSPCell"> {
public:
    // Settings of the splits, for the host to change between frames.

    /// The members of a full cell; for subclasses that size their cells by it.
    static float msMedianSplitMinCellCapacity;
    /// The fewest members for which a boundary split is tried.
    static float msMeanWidthMinCellCapacity;
    /// A member that is shorter than this share of its cell goes to the side of its centre, even if it straddles.
    static float msMinMemberRatio;
    /// A boundary split must bring the traversal cost down to this share.
    static float msMaxCost;
    /// A cell with more members searches for its plane in this many bins rather than by sorting.
    static int msMaxSortCount;

    static constexpr int kDeepestLevel = 255;

    /// The root of a new tree.
    explicit BSPCell(ESplitStrategy strategy = ESplitStrategy::Boundaries) : BSPCell(nullptr, 0, 0, strategy) {}
    /// `capacity` is the number of members to expect.
    BSPCell(BSPCell* parent, int level, int capacity, ESplitStrategy strategy);
    /// The members forget this cell as their home.
    ~BSPCell() override;

    SBox3 WorldBox() override;
    /// Into `box`, what `WorldBox()` gives, read in place once it is known: for a walk that knows the cell's class.
    void ReadWorldBox(SBox3& box) {
        if (mBoxValid.load(std::memory_order_acquire))
            box = mBox;
        else
            box = BSPCell::WorldBox();
    }
    /// The same where the cell keeps it, once it is known; null before.
    const SBox3* KeptWorldBox() const { return mBoxValid.load(std::memory_order_acquire) ? &mBox : nullptr; }

    /// Splits the cell if that is due. The filter is not used.
    IteratorPtr GetIterator(ESceneFilter filter) override;
    using ISpatialCell::GetIterator;
    /// What `GetIterator` does before it makes the iterator, for a walk that keeps a `BSPCellIterator` of its own.
    void SplitIfDue() {
        // A settled cell has nothing to split, and most cells that a walk enters are settled.
        if (mSplitState.load(std::memory_order_acquire) != ESplitState::Settled) SplitCell();
    }

    /// Null is ignored. Into a cell other than the root, the boxes above it may no longer hold the node's: the root
    /// then no longer counts on their nesting.
    void AddMember(ARenderNode* node) override { AddMember(node, false); }
    /// With `split`, the leaf that receives the node is split at once.
    void AddMember(ARenderNode* node, bool split);
    /// Splits at once.
    void AddMembers(const ListOfNodes& nodes) override;

    BSPCell* FindCellContainingNode(ISpatialNode* node) override;
    bool RemoveFromTree(ISpatialNode* node) override;

    /// `RemoveFromTree` of the root, with the cell that the node left into `former` where its home named it, else
    /// null.
    bool RemoveFromTree(ARenderNode& node, const BSPCell*& former);
    /// Whether every cell's box still holds its children's: see the class.
    bool BoxesNest() const { return mRoot->mBoxesNest.load(std::memory_order_relaxed); }
    /// `AddMember` of the root for a node that left `former`: the same tree, begun from the lowest cell at or above
    /// `former` whose space holds the node's box rather than from the root, where the boxes nest. `former` is null or
    /// a cell that this root's `RemoveFromTree` named, and the tree has only gained and lost members since: only a
    /// split lets cells go, and only those that it made itself.
    void AddMemberNear(ARenderNode& node, const BSPCell* former);
    /// Looks in every cell, for a node whose box may have changed since it was filed: in its one home where that is
    /// known, else through the whole tree.
    bool RemoveFromAnyCell(ARenderNode& node);
    /// Whether two cells, of this tree or of others, have held the node at once since it was made: it may then lie in
    /// this tree more than once. One read of the node, on any cell.
    static bool MayHoldSeveralTimes(const ARenderNode& node) {
        return (node.HomeCellWord().load(std::memory_order_relaxed) & kSeveralHomes) != 0;
    }
    /// Asks for the cache lines that finding these nodes will read, on all their roads at once, a level at a time, so
    /// that the misses of one level overlap: up from a node's home, or down by its present box. Reads only, and only
    /// boxes that are already known. While the boxes nest, the homes' lists are left to `PrefetchFilings`.
    void PrefetchRoads(std::span<ISpatialNode* const> nodes) const;
    /// Of the root, after `PrefetchRoads` of the same nodes: asks for the lines that `AddMemberNear` will read to file
    /// each node again about its home by the box that it will have, the nodes' climbs and descents together a level at
    /// a time: the cells up from the home to where the filing starts, those down from there to the cell that takes the
    /// node, and the end of that cell's members. Then, last, for each node's home list, and for the lines of its road
    /// that the filing writes. Only while the boxes nest; for an empty box, the home's list alone. Reads only, and only
    /// what taking the node out and filing it with that box will read.
    void PrefetchFilings(std::span<ISpatialNode* const> nodes, std::span<const SBox3> boxes) const;

    int MemberCount() const override;
    ARenderNode* Member(int index) const override { return mMembers[index].Get(); }
    const UnorderedListOfNodes& Members() const { return mMembers; }
    /// The last member takes the freed place.
    bool RemoveMember(ARenderNode* node) override;
    bool RemoveMember(int index) override;
    /// Does not call `MemberRemoved`.
    void RemoveAllMembers() override;

    bool IsLeaf() const override;
    /// A walk asks this of every cell that it meets, and most are settled: those are read in place.
    bool IsEmptyLeaf() const override {
        if (mSplitState.load(std::memory_order_acquire) == ESplitState::Settled) return !mUpper && mMembers.empty();
        return IsEmptyLeafWhileSplitting();
    }
    int ChildCount() const override { return 2; }
    /// The upper child for 0, otherwise the lower one; null in a leaf.
    BSPCell* Child(int index) const override { return (index == 0 ? mUpper : mLower).Get(); }
    /// The child beyond the plane as seen from `eye`, then the one before it. Both are null in a leaf.
    std::array<BSPCell*, 2> ChildrenFarToNear(const vec3f& eye) const {
        const bool eyeIsAbove = eye[mAxis] > mSplitPosition;
        return eyeIsAbove ? std::array{mLower.Get(), mUpper.Get()} : std::array{mUpper.Get(), mLower.Get()};
    }

    /// The children of the upper child, then those of the lower one, as their splits noted them here: null where a
    /// child is a leaf. Exact on the thread that splits; another thread may find them as they were before a split of a
    /// child, whose former children may be gone: they are for asking the caches for lines, never to be read.
    std::array<const BSPCell*, 4> Grandchildren() const {
        return {mGrandchildren[0].load(std::memory_order_relaxed), mGrandchildren[1].load(std::memory_order_relaxed),
                mGrandchildren[2].load(std::memory_order_relaxed), mGrandchildren[3].load(std::memory_order_relaxed)};
    }
    /// Asks for the lines that a descent reads of each grandchild to judge it, for a descent entering this cell: while
    /// it judges the children, the lines of the children of the one that it enters are already on their way. Reads
    /// nothing of them.
    void PrefetchGrandchildren() const {
        for (const BSPCell* grandchild : Grandchildren())
            if (grandchild) PrefetchJudged(grandchild);
    }

    BSPCell* Parent() const { return mParent; }
    int Level() const { return mLevel; }
    int SplitAxis() const { return mAxis; }
    double SplitPosition() const { return mSplitPosition; }

    ESplitStrategy SplitStrategy() const { return mStrategy; }
    void SplitStrategy(ESplitStrategy strategy) { mStrategy = strategy; }

    /// A split needs this many times the usual members. Each try by median or boundaries raises it, up to 255.
    int SplitThresholdMultiplier() const { return mThresholdMultiplier; }
    void SplitThresholdMultiplier(int multiplier);

    /// Splits a leaf that has received members since its last try, and then its children. True when it did.
    bool SplitCell();

    int TotalMemberCount() const override;
    int TotalInteriorCellCount() const override;
    int TotalLeafCellCount() const override;
    float GeometricProbability() const override { return SumOfLengths(mBox); }
    float TotalProbabilityCost() const override;
    /// Grows with the members that are filed, and shrinks only when the cell goes; a split's children start with it.
    /// Kept to a byte each, rounded up: whole pixels to 254, and model units in steps of an eighth of an octave from
    /// 2^-15.75 to 2^15.875; beyond either, without end.
    StrokeReach ReachOfStrokes() const override;
    bool KeepsReachOfStrokes() const override { return true; }

    void Dump(bool recurse, bool boxes) override;

    /// The vertices of a render node at the finest level that has any; 0 for other nodes.
    static int GetVertexCount(ISpatialNode* node);

    /// Whether no member of the cell or of those below it is shown: each is hidden or excluded, as its flags stand.
    /// Waits for a split that is running, as a walk that enters the cell would.
    bool ShowsNoMember() const;
    /// For a cell of this class, which draws its members and nothing else: `ShowsNoMember`. A subclass that draws
    /// only what its members give says so by answering `ShowsNoMember` too.
    bool ShowsNothing() const override;

protected:
    // For subclasses that keep something in step with the members.

    virtual AutoPtr<BSPCell> CreateBSPCell(BSPCell* parent, int level, int capacity, ESplitStrategy strategy);
    /// When a split moves a member, the child's `MemberAdded` comes before the parent's `MemberRemoved`.
    virtual void MemberAdded(ARenderNode*) {}
    virtual void MemberRemoved(ARenderNode*) {}
    /// Before the children are made, and after they are filled.
    virtual void PreSplit() {}
    virtual void PostSplit() {}
    virtual void DumpImp() {}

    /// For `PostSplit`: splits each child in turn, and takes back the members of one that is then left with fewer than
    /// a split of this cell would now need.
    void ReclaimSmallChildren();

private:
    enum class ESplitState : std::uint8_t { Settled, Due, Running };

    /// The turns of the members centred on a plane, as one thread takes them; see the class.
    class TieBreaks {
    public:
        explicit TieBreaks(unsigned next) : mNextGoesLower((next & 1) != 0) {}
        /// The side of a member short enough to go to the side of its centre: true for the lower. `exact` when its
        /// centre lies on the plane, where only the turn decides.
        bool NextGoesLower(bool exact) {
            mDecided = mDecided || exact;
            return std::exchange(mNextGoesLower, !mNextGoesLower);
        }
        unsigned Next() const { return mNextGoesLower ? 1 : 0; }
        /// Whether a turn decided a side.
        bool Decided() const { return mDecided; }
        /// Takes on from `later`, which took the turns after these; `flipped` when it began on the other turn.
        void Continue(const TieBreaks& later, bool flipped) {
            mNextGoesLower = later.mNextGoesLower != flipped;
            mDecided = mDecided || later.mDecided;
        }

    private:
        bool mNextGoesLower;
        bool mDecided = false;
    };
    /// The turns of the split that runs on this thread, if any.
    static TieBreaks*& CurrentTies();
    static bool NextTieGoesLower(bool exact);
    enum class EFit { Stays = -1, Upper = 0, Lower = 1 };

    using MemberBoxes = std::span<const SBox3>;

    static EFit CheckNodeFit(const SBox3& box, int axis, double position, double tolerance);
    static EFit FitWithoutTolerance(const SBox3& box, int axis, double position);

    /// Keeps the cell still while another thread might be splitting it. Free for a settled cell.
    std::unique_lock<Threads::Mutex> LockUnlessSettled() const;
    bool IsEmptyLeafWhileSplitting() const;

    /// `movedFrom` is the cell that the node leaves for this one, if any.
    void Insert(ARenderNode& node, const SBox3& box, bool split, const BSPCell* movedFrom = nullptr);
    /// Hands the node to the child that it fits, as moved from this cell. False when it straddles the plane.
    bool PushNode(ARenderNode& node, const SBox3& box, bool split, double tolerance);
    void Append(ARenderNode& node, const BSPCell* movedFrom = nullptr);

    // The home of a node: 0 while no cell holds it, the cell while one does, and kSeveralHomes once two did at once.
    // Every change is a single atomic step, so that walks of two trees that share a node cannot lose a mark.

    static constexpr std::uintptr_t kSeveralHomes = 1;
    static void Arrive(const ARenderNode& node, const BSPCell& cell);
    static void Leave(const ARenderNode& node, const BSPCell& cell);
    static void Move(const ARenderNode& node, const BSPCell& from, const BSPCell& to);
    /// The one cell that holds the node, when it lies in this tree; null when none does, when more than one may, or
    /// when it lies in another tree, whose cells another thread may be changing or destroying.
    BSPCell* HomeInTree(const ARenderNode& node) const;
    /// Whether, asked of the root, no cell of this tree can hold the node by its home, so that a search for it could
    /// only fail: the world of a group's child hears of changes to nodes that lie in other trees. False when only the
    /// search can tell.
    bool HoldsNowhere(const ARenderNode& node) const;
    /// The home of a node, where a search from this root for `box` would find the node just there, with the node's
    /// index among its members; null when only the search can tell.
    BSPCell* FindHome(const ARenderNode& node, const SBox3& box, int& index) const;

    /// Keeps the root's count of cells that a search would split, as one's members go from `before` to `after`.
    void CountCrowding(std::size_t before, std::size_t after);

    /// Raises the reach of this cell and of those above it to that of the node's stroke, for a filing on the thread
    /// that changes the tree: no walk reads it meanwhile.
    void RaiseReach(const ARenderNode& node);
    /// Notes in the root a box that `outer`, the box of its cell or its parent, ought to hold and may not.
    void CheckNests(const SBox3& outer, const SBox3& inner) const;
    /// The space on one side of this cell's plane, within its own: where a filing from the root reaches that child.
    SBox3 ChildSpace(bool lower) const;
    /// The cell to file a node with this box from, near `former`, for the same tree as from the root; null when only
    /// the root will do.
    BSPCell* StartNear(const SBox3& box, const BSPCell* former) const;

    static void Prefetch(const BSPCell* cell);
    /// The lines from the box to the state of splitting, which a walk reads to judge and enter the cell.
    static void PrefetchJudged(const BSPCell* cell) {
        const auto* const first = reinterpret_cast<const char*>(&cell->mBox);
        const auto* const last = reinterpret_cast<const char*>(&cell->mAxis);
        for (const char* line = first; line < last; line += 64)
            __builtin_prefetch(line);
        __builtin_prefetch(last);
    }
    /// Notes this cell's children among the grandchildren of its parent, after they changed.
    void NoteChildrenInParent() const;
    static void PrefetchMembers(const BSPCell& cell);
    /// All of the cell's list of members, up to `lines` lines.
    static void PrefetchMemberList(const BSPCell& cell, std::size_t lines);
    /// Where the next member will go, while the list has room for it.
    static void PrefetchMembersEnd(const BSPCell& cell);
    /// The cell's children, and the first of its members.
    static void PrefetchBelow(const BSPCell& cell);
    BSPCell* Search(const ARenderNode& node, const SBox3& box);
    /// Below a cell whose box holds `box`, or any cell when it is `anywhere`.
    BSPCell* SearchWithin(const ARenderNode& node, const SBox3& box, bool anywhere);

    // The splits, in BSPCellSplits.cpp.

    /// `SplitCell` with the turns of the split that reached this cell.
    bool SplitSubtree(TieBreaks& ties);
    /// Whether the children are large enough, and plain enough, to be split on two threads at once.
    bool SplitsChildrenApart() const;
    /// Splits the lower child on another thread, from a guess at its first turn; when the upper child's split proves
    /// the guess wrong and a turn decided a side, the lower child is filled again as it was and split anew.
    void SplitChildrenApart(TieBreaks& ties);
    /// Makes a new lower child with these members, box and axis, ready to split.
    void RefillLower(std::span<ARenderNode* const> members, const SBox3& box, std::uint8_t axis);
    /// Takes this cell and those below it out of the root's count of crowded cells, before they go.
    void ForgetCrowding();
    bool SplitByStrategy();
    bool SplitCellMedian();
    bool SplitCellSpatialMedian(int axis, MemberBoxes boxes);
    bool SplitCellTriCount();
    bool SplitCellBoundaries();
    void SplitCellByPlane(const SplitPlane& plane, double toleranceFactor, MemberBoxes boxes);
    void CreateChildren(const SplitPlane& plane);
    /// Notes in the root a child's box that this cell's does not hold.
    void CheckChildrenNest() const;
    bool ClaimSplitAttempt(float capacity);
    std::vector<SBox3> GatherMemberBoxes() const;

    SBox3 mBox;
    UnorderedListOfNodes mMembers;
    AutoPtr<BSPCell> mUpper;
    AutoPtr<BSPCell> mLower;
    /// See `Grandchildren`; among the lines that a walk reads of the cell. Written by the thread that splits a child.
    std::array<std::atomic<const BSPCell*>, 4> mGrandchildren{};
    double mSplitPosition = 0.0;
    std::atomic<bool> mBoxValid = false;
    std::atomic<ESplitState> mSplitState = ESplitState::Settled;
    std::uint8_t mAxis = 0;
    std::uint8_t mLevel;
    std::uint8_t mThresholdMultiplier = 1;
    ESplitStrategy mStrategy;
    /// The codes of `ReachOfStrokes`, in what would be padding.
    std::uint8_t mReachInPixels = 0;
    std::uint8_t mReachInModelUnits = 0;
    BSPCell* mParent;
    const BSPCell* mRoot;
    /// On the root: how many cells of the tree have more members than a search scans without splitting them first.
    std::atomic<int> mCrowdedCells = 0;
    /// On the root: see `BoxesNest`. Noted through the root that each cell names, which is const.
    mutable std::atomic<bool> mBoxesNest = true;
    /// Taken only to split or to recompute the box. Each cell has its own, so locks nest as the scene does, from the
    /// top down, and measuring a member that is a group with a tree of its own cannot deadlock.
    mutable Threads::Mutex mMutex;
    /// The points that a filing from the root with `FitWithoutTolerance` sends here, the faces left out: the planes on
    /// the way here bound it, and below a plane that is not a number it is empty, since a filing stops there. Read only
    /// by a filing near a home, so it lies after all that walks read.
    SBox3 mSpace{-SBox3::mInfinity, SBox3::mInfinity};
};

/// Yields a cell's own members, then the far child, then the near one.
class BSPCellIterator final : public IWorldIterator {
public:
    /// The cell has had its split.
    explicit BSPCellIterator(const BSPCell& cell) : mCell(&cell) {}
    /// Turns to another cell that has had its split, to be started by `MoveFirst`: for a walk that keeps one iterator
    /// for all the cells that it walks at once.
    void Restart(const BSPCell& cell) { mCell = &cell; }

    /// A walk starts each cell that it enters at once here: it is read in place.
    void MoveFirst(const vec3f& eye) override {
        mChildren = mCell->ChildrenFarToNear(eye);
        mNext = 0;

        // The walk looks at each of them in turn; fetching them all at once overlaps their cache misses. A geometry
        // node's class, flags and box lie on up to three lines, since the allocator aligns it to 16 bytes only.
        for (const auto& member : mCell->Members()) {
            __builtin_prefetch(member.Get());
            __builtin_prefetch(reinterpret_cast<const char*>(member.Get()) + 64);
            __builtin_prefetch(reinterpret_cast<const char*>(member.Get()) + 128);
        }
        // A walk then reads a child's class, box, members, children and state of splitting, which lie on up to three
        // lines: all of them are asked for at once.
        for (const BSPCell* child : mChildren) {
            if (!child) continue;
            __builtin_prefetch(child);
            __builtin_prefetch(reinterpret_cast<const char*>(child) + 64);
            __builtin_prefetch(reinterpret_cast<const char*>(child) + 128);
        }
    }
    ISpatialNode* MoveNext() override {
        BSPCell* cell = nullptr;
        return MoveNext(cell);
    }
    /// The same, with the node as a cell into `cell`, null for a member: the members are render nodes, the children
    /// cells of the tree, so that a walk need not ask.
    ISpatialNode* MoveNext(BSPCell*& cell) {
        ARenderNode* member = nullptr;
        return MoveNext(cell, member);
    }
    /// The same, with a member as a render node into `member`, null for a cell.
    ISpatialNode* MoveNext(BSPCell*& cell, ARenderNode*& member) {
        const UnorderedListOfNodes& members = mCell->Members();
        const std::size_t position = mNext++;
        if (position < members.size()) {
            cell = nullptr;
            member = members[position].Get();
            return member;
        }

        const std::size_t child = position - members.size();
        cell = child < mChildren.size() ? mChildren[child] : nullptr;
        member = nullptr;
        return cell;
    }

private:
    const BSPCell* mCell;
    std::array<BSPCell*, 2> mChildren{};
    std::size_t mNext = 0;
};

} // namespace QEL::Graphics
