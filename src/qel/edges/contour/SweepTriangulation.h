#pragma once

#include <qel/edges/contour/KT_Contour_Set.h>

namespace QEL::Korvi {

/// Covers what the set fills even-odd, in one sweep that cuts it into monotone pieces and triangulates each as it goes.
void TriangulateEvenOdd(const KT_Contour_Set_Data& set, KT_Contour_Set_Data::Callback callback);

} // namespace QEL::Korvi
