#pragma once

#include <qel/platform/objects/Core.h>
#include <qel/platform/objects/math/Box2.h>

#include <map>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

namespace QEL::Text {

struct StrokeLine {
    vec2d from;
    vec2d to;
};

struct StrokeCircle {
    vec2d center;
    double radius;
};

/// Counter-clockwise; radians from +x, with 0 <= start <= end <= start + a turn.
struct StrokeArc {
    StrokeCircle circle;
    double start;
    double end;
};

using Stroke = std::variant<StrokeLine, StrokeCircle, StrokeArc>;

struct StrokeGlyph {
    double advance = 0; ///< Along the flow: to the right, or downwards.
    std::vector<Stroke> strokes;
    _Box2 ink;
};

/// The contents of a stroke-font file, in cell units. docs/stroke-fonts.md has the format.
struct StrokeFont {
    static constexpr std::wstring_view kExtension = L".qsf";

    /// Nothing for a text with any fault; `badLine`, from 1, then tells where.
    static std::optional<StrokeFont> Parse(std::string_view text, int& badLine);

    double ascent = 1;
    double descent = -1.0 / 3;
    std::map<wchar_t, StrokeGlyph> glyphs;
    std::map<wchar_t, StrokeGlyph> verticalGlyphs;
};

} // namespace QEL::Text
