#pragma once

// A symbol and the rule by which it is placed. x runs along the line and y to its left. A definition holds these in
// millimetres; evaluation copies them into screen units.

#include <qel/platform/objects/math/Box2.h>
#include <qel/platform/symbols/SE_LineStroke.h>

#include <string>
#include <variant>
#include <vector>

namespace QEL::Symbols {

struct SE_RenderPolyline {
    static constexpr int kCircleChords = 64;

    /// At least two; a dot has two equal ones.
    std::vector<vec2d> points;
    SE_LineStroke stroke;
    /// The points are those of `kCircleChords`, of which a low refine level skips some.
    bool isCircle = false;
};

struct SE_RenderPolygon {
    std::vector<vec2d> points;
    std::uint32_t color = 0; ///< 0xAARRGGBB.
};

struct SE_RenderText {
    std::wstring content;
    /// Where the text starts, at half its height.
    vec2d anchor;
    std::uint32_t color = 0; ///< 0xAARRGGBB.
    double height = 0;
    /// Empty for the renderer's default.
    std::wstring faceName;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool overline = false;
    double rotation = 0; ///< In degrees.
    double obliqueAngle = 0;

    /// Measured by `SE_Renderer::RealizeStyleBounds`: the text's extent moved by the anchor, and the middle of that
    /// extent above the baseline.
    Objects::_Box2 bounds;
    double verticalCenter = 0;
};

using SE_RenderPrimitive = std::variant<SE_RenderPolyline, SE_RenderPolygon, SE_RenderText>;

/// How a repeated symbol passes the corners of a line.
enum class SE_WrapMode : std::int32_t {
    Bend = 0,    ///< The pattern runs on, and each symbol follows the line.
    Rigid = 1,   ///< The pattern runs on, and each symbol keeps the direction in which it starts.
    Restart = 2, ///< The pattern is cut off at each corner, and starts anew.
    Fit = 3,     ///< The same, stretched so that whole repetitions reach from corner to corner.
};

/// Repeats the symbol along the line.
struct SE_RenderLineStyle {
    /// From one repetition to the next; 0 stands for the symbol's own length.
    double repeat = 0;
    /// From the start of the line to the origin of a repetition.
    double start = 0;
    SE_WrapMode wrap = SE_WrapMode::Bend;
    /// A lesser turn, in degrees, is part of a curve and no corner.
    double cornerAngle = 15;
};

enum class SE_PointPlacement { Vertices, Start, End, Ends, Middle };

/// Puts the symbol at points of the line.
struct SE_RenderPointStyle {
    SE_PointPlacement placement = SE_PointPlacement::Vertices;
    /// Turned with the line; otherwise it keeps the axes of the lines' space.
    bool aligned = true;
};

struct SE_RenderStyle {
    std::variant<SE_RenderLineStyle, SE_RenderPointStyle> rule;
    std::vector<SE_RenderPrimitive> primitives;

    /// Of the primitives. Of a text it holds the anchor alone until the bounds are realized.
    Objects::_Box2 bounds;
    bool boundsRealized = false;

    /// Null for a style of the other kind.
    SE_RenderLineStyle* LineStyle() { return std::get_if<SE_RenderLineStyle>(&rule); }
    const SE_RenderLineStyle* LineStyle() const { return std::get_if<SE_RenderLineStyle>(&rule); }
};

} // namespace QEL::Symbols
