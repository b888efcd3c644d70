#pragma once

#include <qel/platform/objects/Core.h>
#include <qel/platform/objects/math/Box2.h>

#include <vector>

namespace QEL::Text {

struct TTCtrlPoint {
    vec2f position;
    bool onCurve = true; ///< Else the control point of a quadratic curve.
};

/// A closed contour. It begins on the curve, never has two control points in a row, and ends with its first point
/// again or with a control point.
using TTCurve = std::vector<TTCtrlPoint>;

/// The outline of a glyph as a font device gives it: y up, outer contours clockwise, holes counter-clockwise.
struct TTRawGlyph {
    std::vector<TTCurve> contours;
    /// Cuts the contours into consecutive groups, each an outer contour and its holes.
    std::vector<int> groupSizes;
    _Box2 box;
    /// The font device's own, which it may fill; nothing in the library reads it. The FreeType device leaves it empty.
    std::vector<TTCtrlPoint> points;
};

} // namespace QEL::Text
