#pragma once

#include <qel/edges/contour/Projection.h>

#include <optional>

/// The work behind `KT_Contour_Set_Data::process`. All of it is done in the plane of the set that is filled first.
namespace QEL::Korvi {

/// The outline of the intersection, the union or a difference of two filled areas. Null when the outline cannot be
/// traced, which takes edges that disagree on which side is filled.
KT_Contour_Set CombineAreas(const KT_Contour_Set_Data& a, const KT_Contour_Set_Data& b, KT_Contour_Operation operation);

/// The same with an empty B: a null set when every edge of the set already has the area on just one side, and nothing
/// when the outline cannot be traced.
std::optional<KT_Contour_Set> CleanOutline(const KT_Contour_Set_Data& set, KT_Contour_Operation operation);

/// The stretches of the polylines that lie inside, or outside, the area. A lone point is answered twice over.
KT_Contour_Set ClipPolylines(const KT_Contour_Set_Data& polylines, const KT_Contour_Set_Data& area, bool keepInside);

} // namespace QEL::Korvi
