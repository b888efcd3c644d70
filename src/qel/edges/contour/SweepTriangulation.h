#pragma once

#include <qel/edges/contour/KT_Contour_Set.h>

namespace QEL::Korvi {

/// Covers what the set fills even-odd, in one sweep that cuts it into monotone pieces and triangulates each as it goes.
///
/// The sweep stops without a word, keeping what it has reported, when an event finds no edge heading for its point,
/// when a top's run goes past the last edge without meeting the one that heads for its other end, and when the paths
/// have crossed more than four times the square of the point count (exchanges without end, which only decisions that
/// rounding made inconsistent could give).
/// None of these is known to be reached by any set.
void TriangulateEvenOdd(const KT_Contour_Set_Data& set, KT_Contour_Set_Data::Callback callback);

} // namespace QEL::Korvi
