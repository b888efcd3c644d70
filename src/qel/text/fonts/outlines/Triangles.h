#pragma once

#include <qel/platform/fonts/TTRawGlyph.h>

#include <array>
#include <memory>

namespace QEL::Text {

/// The corners of a curve triangle are the start, control point and end of a quadratic curve.
enum class ETriangleKind : std::int32_t {
    Convex = 0,  ///< Clockwise; filled between chord and curve.
    Concave = 1, ///< Counter-clockwise; filled between curve and control point.
    Inner = 2,   ///< Clockwise; filled whole.
};

struct Triangle {
    std::array<vec2f, 3> corners;
    ETriangleKind kind = ETriangleKind::Inner;
};
using Triangles = std::vector<Triangle>;

/// The triangles of a glyph, which the cache shares with all who asked for them.
struct GlyphInfoGeometry {
    std::shared_ptr<const Triangles> triangles;
    _Box2 box;
};

/// Covers a glyph exactly: for each group its curves, then the polygon that is left inside them. A curve whose triangle
/// would cut into another piece is halved first. Takes time quadratic in the pieces of a group.
Triangles GenerateTriangles(const TTRawGlyph& glyph);

} // namespace QEL::Text
