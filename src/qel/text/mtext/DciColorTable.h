#pragma once

#include <qel/text/richtext/Values.h>

namespace RichText::ZOKA {

/// The colours that markup names by number. There is one table in the process, and it takes no lock: a text node writes
/// its own three entries just before it parses, under the lock that it holds for the parse.
class DciColorTable {
public:
    static constexpr int kSize = 257;
    static constexpr int kBlock = 0;
    static constexpr int kForeground = 7;
    static constexpr int kLayer = 256;

    /// An index outside the table reads the foreground, and writes nothing.
    static Color Entry(int index);
    static void Entry(int index, Color color);

    /// The first entry of exactly that colour, or -1. An alpha of 0 counts as opaque.
    static int RgbToDci(Color color);
    /// The first of the entries that are nearest in alpha, red, green and blue.
    static int RgbToNearestDci(Color color);
};

/// Markup writes a true colour as a number with red in its lowest byte. This converts either way, and drops the alpha.
constexpr Color SwapRedAndBlue(Color color) {
    return (color & 0xFF) << 16 | (color & 0xFF00) | (color >> 16 & 0xFF);
}

} // namespace RichText::ZOKA
