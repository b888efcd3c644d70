/*
 * Rates candidate planes for splitting a cell and returns the cheapest one with its member counts.
 * Both entry points hand a test for one axis to CheapestOfAllAxes, which runs it on each axis that
 * has length and keeps the lowest rating. The sorted test orders the ends of the member boxes and
 * sweeps over them, while the binned test counts starts and ends in equal slices and sweeps over
 * those. Either sweep moves members through Sides and offers each position to a CheapestPlane. The
 * axes share one buffer, so a test must refill it before reading it.
 */
#include <qel/toolkit/cells/BoundarySearch.h>

#include <algorithm>
#include <vector>

namespace QEL::Graphics {

using Objects::SBox3;

namespace {

/// Visiting the two children that a split makes, in units of visiting one member.
constexpr double kCostOfChildren = 2.0;

double LengthsAcross(const SBox3& box, int axis) {
    return box.LengthByAxis((axis + 1) % 3) + box.LengthByAxis((axis + 2) % 3);
}

/// A cell seen along one axis.
struct CellAxis {
    CellAxis(const SplitProblem& problem, int axis)
        : mAxis(axis),
          mLow(problem.mCellBox.mMin[axis]),
          mHigh(problem.mCellBox.mMax[axis]),
          mLength(mHigh - mLow),
          mAcross(LengthsAcross(problem.mCellBox, axis)),
          mInverseChance(1.0 / (mLength + mAcross)),
          mPointLength(mLength * problem.mPointRatio),
          mMemberCount(int(problem.mMemberBoxes.size())) {}

    int mAxis;
    double mLow, mHigh, mLength;
    double mAcross; ///< The sum of the lengths on the two other axes.
    // Infinite for a cell without any extent, but CheapestOfAllAxes skips such an axis before a
    // cost is computed.
    double mInverseChance;
    // With a ratio of 0.15, a cell 10 long treats members up to 1.5 long as points, which never
    // straddle a plane. With a ratio of 0, only members of zero length are points.
    double mPointLength;
    int mMemberCount;
};

/// Where the members lie while a plane sweeps up an axis.
struct Sides {
    // At each plane tried the three counts add up to the member count, since a sweep only moves
    // members from one to another.
    int mBelow = 0;
    int mStraddling = 0;
    int mAbove = 0;
};

/// The cheapest plane met so far on one axis. It starts as "no split", which only a cheaper plane replaces.
class CheapestPlane {
public:
    explicit CheapestPlane(const CellAxis& cell)
        : mCell(cell), mPlane{cell.mAxis, cell.mLow, cell.mMemberCount, 0}, mCost(float(cell.mMemberCount)) {}

    // A straddling member stays in the split cell and costs a full 1. The others cost the chance
    // of their side relative to the whole cell. For a cell 10 long and 20 across, with one member
    // on each side of a plane at 4, that is (24 + 26) / 30 = 1.67, against 2 unsplit.
    void Try(double position, const Sides& sides, double lowerChance, double upperChance) {
        const double cost =
            sides.mStraddling + (sides.mBelow * lowerChance + sides.mAbove * upperChance) * mCell.mInverseChance;
        if (cost < mCost) {
            mCost = cost;
            mPlane = {mCell.mAxis, position, sides.mAbove, sides.mBelow};
        }
    }

    // Dividing by the member count makes cells of different sizes comparable, and needs at least
    // one member. If no plane was cheaper, 24 members rate (24 + 2) / 24 = 1.08, so a limit below
    // 1 turns "no split" down.
    RatedSplitPlane Rated() const { return {mPlane, float((mCost + kCostOfChildren) / mCell.mMemberCount)}; }

private:
    const CellAxis& mCell;
    SplitPlane mPlane;
    double mCost;
};

template <class TestAxis>
RatedSplitPlane CheapestOfAllAxes(const SplitProblem& problem, TestAxis test) {
    RatedSplitPlane best;
    for (int axis = 0; axis < 3; ++axis) {
        const CellAxis cell(problem, axis);
        // Written as a negation so that a NaN length is skipped too. If all three axes are
        // skipped, the huge default cost is returned.
        if (!(cell.mLength > 0.0)) continue;

        const RatedSplitPlane plane = test(cell);
        if (plane.mCost < best.mCost) best = plane;
    }
    return best;
}

struct NodeBoundary {
    // The values are the sort order at equal positions, highest first: End, Point, Start.
    enum EKind { Start = 1, Point = 2, End = 4 };

    double mPosition;
    EKind mKind;
    int mMember;
};

/// At one position, members end before others begin, so that a plane fits between neighbours that touch.
constexpr auto CompareBoundaryDistanceAndType = [](const NodeBoundary& a, const NodeBoundary& b) {
    return a.mPosition != b.mPosition ? a.mPosition < b.mPosition : a.mKind > b.mKind;
};

void CollectSortedBoundaries(const CellAxis& cell, std::span<const SBox3> members,
                             std::vector<NodeBoundary>& boundaries) {
    boundaries.clear();
    for (int member = 0; member < cell.mMemberCount; ++member) {
        const double low = members[member].mMin[cell.mAxis];
        const double high = members[member].mMax[cell.mAxis];
        const bool hasExtent = high - low >= 0.0; // False for NaN too, which must not reach the sort.
        // A member of zero length has to become a point: as a pair, its End would sort before its
        // own Start and the sweep would count it out before counting it in.
        if (hasExtent && high - low <= cell.mPointLength) {
            boundaries.push_back({(low + high) * 0.5, NodeBoundary::Point, member});
            continue;
        }
        // A member without a usable extent spans the whole cell, so it straddles the planes inside
        // and stays in the cell.
        boundaries.push_back({hasExtent ? low : cell.mLow, NodeBoundary::Start, member});
        boundaries.push_back({hasExtent ? high : cell.mHigh, NodeBoundary::End, member});
    }
    std::sort(boundaries.begin(), boundaries.end(), CompareBoundaryDistanceAndType);
}

/// Both sides keep the cell's lengths across the axis.
struct PlainWidths {
    static constexpr bool kPointsExtendLowerSide = true;

    void JoinLowerSide(const NodeBoundary&) {}
    double Lower() const { return mAcross; }
    double UpperFrom(size_t) const { return mAcross; }

    double mAcross;
};

/// Each side has the lengths of the box about its own members.
class TightWidths {
public:
    static constexpr bool kPointsExtendLowerSide = false;

    // Needs at least one boundary. Walking backwards builds the upper widths in one pass: entry i
    // covers the members that have a boundary at i or later, including those that began earlier.
    TightWidths(int axis, std::span<const SBox3> members, std::span<const NodeBoundary> boundaries)
        : mAxis(axis), mMembers(members), mLowerBox(members[boundaries.front().mMember]), mUpper(boundaries.size()) {
        SBox3 upperBox;
        for (size_t i = boundaries.size(); i-- > 0;) {
            upperBox.IncludeBox(members[boundaries[i].mMember]);
            mUpper[i] = LengthsAcross(upperBox, axis);
        }
    }

    void JoinLowerSide(const NodeBoundary& boundary) { mLowerBox.IncludeBox(mMembers[boundary.mMember]); }
    double Lower() const { return LengthsAcross(mLowerBox, mAxis); }
    double UpperFrom(size_t boundary) const { return mUpper[boundary]; }

private:
    int mAxis;
    std::span<const SBox3> mMembers;
    SBox3 mLowerBox;
    std::vector<double> mUpper;
};

/// Tries a plane between each two neighbouring boundaries: midway, or exactly on the second where a member ends.
template <class Widths>
RatedSplitPlane TestSortedAxis(const CellAxis& cell, std::span<const NodeBoundary> boundaries, Widths widths) {
    CheapestPlane cheapest(cell);
    Sides sides{.mAbove = cell.mMemberCount};
    double lowerEnd = cell.mLow;

    for (size_t i = 1; i < boundaries.size(); ++i) {
        const NodeBoundary& passed = boundaries[i - 1];
        const NodeBoundary& next = boundaries[i];

        // An End needs nothing here, because it was already counted when it was the next boundary.
        // The first boundary is never an End, so none is missed.
        if (passed.mKind != NodeBoundary::End) {
            --sides.mAbove;
            ++(passed.mKind == NodeBoundary::Start ? sides.mStraddling : sides.mBelow);
            widths.JoinLowerSide(passed);
        }
        if (passed.mKind == NodeBoundary::Point && Widths::kPointsExtendLowerSide) lowerEnd = passed.mPosition;

        double position = (passed.mPosition + next.mPosition) * 0.5;
        // The plane lies exactly on the end, so this member already counts as below. For members 0
        // to 4 and 4 to 10, the first plane tried is at 4, with one member on each side and none
        // straddling.
        if (next.mKind == NodeBoundary::End) {
            --sides.mStraddling;
            ++sides.mBelow;
            position = lowerEnd = next.mPosition;
        }
        cheapest.Try(position, sides, widths.Lower() + lowerEnd - cell.mLow,
                     widths.UpperFrom(i) + cell.mHigh - next.mPosition);
    }
    return cheapest.Rated();
}

struct Bin {
    int mStarts = 0;
    int mEnds = 0;
};

void FillBins(const CellAxis& cell, std::span<const SBox3> members, std::span<Bin> bins) {
    // Rounding, or a member that reaches outside the cell, can give a bin past either end, so
    // binOf clamps to the valid range.
    const double binsPerUnit = float(bins.size()) / float(cell.mLength);
    const double lastBin = double(bins.size() - 1);
    const auto binOf = [&](double position) {
        const double bin = (position - cell.mLow) * binsPerUnit;
        return bin > 0.0 ? int(std::min(bin, lastBin)) : 0; // NaN goes to the first bin.
    };

    std::ranges::fill(bins, Bin());
    for (const SBox3& member : members) {
        const double low = member.mMin[cell.mAxis];
        const double high = member.mMax[cell.mAxis];
        // These defaults, the first and last bins, remain for a NaN or inverted extent, which then
        // straddles all planes but the last.
        int first = 0;
        int last = int(lastBin);
        if (high - low > cell.mPointLength) {
            first = binOf(low);
            last = std::max(first, binOf(high));
        } else if (high - low >= 0.0) {
            first = last = binOf((low + high) * 0.5);
        }
        ++bins[first].mStarts;
        ++bins[last].mEnds;
    }
}

/// Tries a plane at the upper edge of each bin.
RatedSplitPlane TestBinnedAxis(const CellAxis& cell, std::span<const Bin> bins) {
    const double binLength = cell.mLength / double(bins.size());
    CheapestPlane cheapest(cell);
    Sides sides{.mAbove = cell.mMemberCount};
    double lowerEnd = cell.mLow;

    for (size_t i = 0; i < bins.size(); ++i) {
        const double position = double(i + 1) * binLength + cell.mLow;
        // In a cell from 0 to 10 with 5 bins, a member from 3 to 7 starts in bin 1 and ends in bin
        // 3. It straddles the planes at 4 and 6 and counts as below from 8 on.
        sides.mAbove -= bins[i].mStarts;
        sides.mStraddling += bins[i].mStarts - bins[i].mEnds;
        sides.mBelow += bins[i].mEnds;
        if (bins[i].mEnds > 0) lowerEnd = position;

        cheapest.Try(position, sides, cell.mAcross - cell.mLow + lowerEnd, cell.mHigh + cell.mAcross - position);
    }
    return cheapest.Rated();
}

} // namespace

RatedSplitPlane SplitCellSortedBoundaries(const SplitProblem& problem, ESplitCost cost) {
    if (problem.mMemberBoxes.empty()) return {};

    std::vector<NodeBoundary> boundaries;
    // A member adds at most two boundaries, so the buffer does not grow again on any axis.
    boundaries.reserve(2 * problem.mMemberBoxes.size());
    return CheapestOfAllAxes(problem, [&](const CellAxis& cell) {
        CollectSortedBoundaries(cell, problem.mMemberBoxes, boundaries);
        if (cost == ESplitCost::Tight)
            return TestSortedAxis(cell, boundaries, TightWidths(cell.mAxis, problem.mMemberBoxes, boundaries));
        return TestSortedAxis(cell, boundaries, PlainWidths{cell.mAcross});
    });
}

RatedSplitPlane SplitCellBinnedBoundaries(const SplitProblem& problem, int binCount) {
    // Without a bin there would be no last bin to clamp to. The returned default cost is far above
    // that of any real plane.
    if (problem.mMemberBoxes.empty() || binCount < 1) return {};

    std::vector<Bin> bins(binCount);
    return CheapestOfAllAxes(problem, [&](const CellAxis& cell) {
        FillBins(cell, problem.mMemberBoxes, bins);
        return TestBinnedAxis(cell, bins);
    });
}

} // namespace QEL::Graphics
