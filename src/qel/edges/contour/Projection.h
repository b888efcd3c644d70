#pragma once

#include <qel/edges/contour/KT_Contour_Set.h>

namespace QEL::Korvi {

/// Drops one coordinate. Of the two that are left, a sweep runs along the second.
struct Projection {
    /// Across the axis that the contours face most: (y, z), (x, z) or (x, y).
    static Projection Facing(const KT_Contour_Set_Data& set);
    static Projection Across(int droppedAxis);

    /// The set's own, computed at its first use.
    static Projection Of(const KT_Contour_Set_Data& set);

    vec2d operator()(const KT_Point& point) const {
        return {mScale * double(point[mLateralAxis]), mScale * double(point[mSweepAxis])};
    }

    /// The power of two that brings the extent of the sets' finite contours, on both axes, to 1 or more; else 1. The
    /// sweeps' tolerances are absolute, and would take most points of a set a few thousandths across for one level.
    /// Scaled by a power of two the coordinates stay exact, and sets that are 1 or more across are seen as they stand.
    double ScaleFor(std::span<const KT_Contour_Set_Data* const> sets) const;

    int mLateralAxis = 0;
    int mSweepAxis = 1;
    /// Multiplies both coordinates.
    double mScale = 1;
};

/// Positive when `point` lies left of the line from `from` to `to`.
inline double Orientation(const vec2d& from, const vec2d& to, const vec2d& point) {
    return Cross(to - from, point - from);
}

/// Whether `point` lies on the segment, within what rounding its coordinates to floats may have moved it.
bool LiesOnSegment(const vec2d& from, const vec2d& to, const vec2d& point);

bool IsFinite(KT_Contour contour);

/// How often the set's contours go round the point, the two directions cancelling.
int WindingAbout(const KT_Contour_Set_Data& set, const Projection& projection, const vec2d& point);

inline bool IsFilled(int winding, KT_Fill_Mode mode) {
    return mode == KT_Fill_Mode::Even_Odd ? winding % 2 != 0 : winding != 0;
}

} // namespace QEL::Korvi
