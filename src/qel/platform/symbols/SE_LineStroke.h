#pragma once

#include <qel/platform/objects/math/Vector.h>

#include <cstdint>

namespace QEL::Symbols {

/// The values of both are stored in files. One without a name is drawn round.
enum class SE_LineCap : std::int32_t { None = 0, Round = 1, Triangle = 2, Square = 3 };
enum class SE_LineJoin : std::int32_t { None = 0, Bevel = 1, Round = 2, Miter = 3 };

/// The pen that draws a line. Lengths are in screen units.
struct SE_LineStroke {
    std::uint32_t color = 0; ///< 0xAARRGGBB.
    double weight = 0;
    SE_LineCap startCap = SE_LineCap::Round;
    SE_LineCap endCap = SE_LineCap::Round;
    SE_LineJoin join = SE_LineJoin::Round;
    double miterLimit = 5; ///< How far the tip of a miter may lie from its vertex: a length, not a ratio.

    bool operator==(const SE_LineStroke&) const = default;
};

/// 0xAARRGGBB as red, green, blue and alpha from 0 to 1.
constexpr vec4f UnpackStrokeColor(std::uint32_t color) {
    const auto channel = [color](int shift) { return float(color >> shift & 0xFF) / 255; };
    return {channel(16), channel(8), channel(0), channel(24)};
}

} // namespace QEL::Symbols
