#pragma once

#include <qel/edges/contour/Projection.h>

/// The work behind `KT_Contour_Set_Data::process`, in the plane of set A: the two sets' edges are cut where they meet,
/// every piece is classified by a ray against both sets, the operation's masks pick the pieces that bound the result,
/// and walks along them give its contours.
namespace QEL::Korvi {

struct KT_Combination {
    enum class Outcome {
        /// `result` holds the new contours.
        Combined,
        /// Without B: no edge of A had A's fill on both sides, and A's outline touches and crosses itself nowhere, so
        /// A is its own outline.
        Unchanged,
        /// A walk along the chosen pieces found no way on: the sets disagree on which side is filled.
        Gave_Up,
    };

    Outcome outcome = Outcome::Combined;
    KT_Contour_Set result;
};

/// A combined with B, or without B cleaned under its own fill mode. Both are assumed to have points and contours.
/// Leaves each set's processing info made, with A's axes known and the self-test flags set.
KT_Combination KD_Combine(const KT_Contour_Set_Data& a, const KT_Contour_Set_Data* b, KT_Contour_Operation operation);

/// A piece of an input edge between the points where other edges meet it, and where it lies relative to each set: 1
/// on the set's outline with the fill on its left, 2 with the fill on its right, 3 outside, 4 inside (and for a piece
/// of the set itself, also outside on both sides); 0 where the operation never asks, 8 for a piece that takes no part.
struct KT_Classified_Segment {
    KT_Point from, to;
    int set;
    std::uint32_t class_of[2];
};

/// The pieces that `KD_Combine` classifies, in the order of the input contours.
std::vector<KT_Classified_Segment> KD_Classify_Segments(const KT_Contour_Set_Data& a, const KT_Contour_Set_Data* b,
                                                        KT_Contour_Operation operation);

} // namespace QEL::Korvi
