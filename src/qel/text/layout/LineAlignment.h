#pragma once

#include <qel/text/model/TextLine.h>

namespace QEL::Text {

/// Shares out the `free` length of a measured line by moving its runs along it, and generates their glyph positions.
/// Justification applies to wrapped lines only; it and distribution stretch only what follows the line's last tab.
void AdjustLine(TextLine& line, AlignmentType alignment, float free);

} // namespace QEL::Text
