#pragma once

#include <qel/platform/objects/math/SBox3.h>

#include <span>

/// The search for the plane that makes a cell cheapest to traverse.
///
/// The chance that a traversal enters a box is taken to be the sum of the box's three lengths. A member costs the
/// chance of the cell that would hold it, relative to the cell being split, so leaving n members unsplit costs n.
namespace QEL::Graphics {

/// A plane through a cell, and how many members lie wholly on each side of it.
struct SplitPlane {
    int mAxis = 0;
    double mPosition = 0.0;
    int mUpperCount = 0;
    int mLowerCount = 0;
};

struct RatedSplitPlane : SplitPlane {
    /// Traversal cost after the split over the cost before it. Huge when the cell has no extent to split.
    double mCost = 999999.0;
};

/// What the search knows of a cell.
struct SplitProblem {
    Objects::SBox3 mCellBox;
    std::span<const Objects::SBox3> mMemberBoxes;
    /// A member no longer than this share of the cell, along the axis tried, counts as a point at its centre.
    float mPointRatio = 0.0f;
};

enum class ESplitCost {
    Plain, ///< Across the axis, both sides are as wide as the cell.
    Tight, ///< Across the axis, each side is only as wide as its members.
};

/// Tries a plane at every boundary of every member, on all three axes. Ties keep the earlier axis and position.
RatedSplitPlane SplitCellSortedBoundaries(const SplitProblem& problem, ESplitCost cost);

/// Tries `binCount` evenly spaced planes on each axis, with the plain cost, in time linear in the members.
RatedSplitPlane SplitCellBinnedBoundaries(const SplitProblem& problem, int binCount);

} // namespace QEL::Graphics
