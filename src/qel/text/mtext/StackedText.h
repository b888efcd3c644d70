#pragma once

#include <qel/text/mtext/RunSender.h>

namespace RichText::ZOKA {

/// Sends the runs of a fraction or tolerance: an upper and a lower part, either of which may be empty, about "#"
/// (diagonal), "/" (over a bar), "^" (without a bar) or "~" and a decimal character (aligned at that character).
/// False, with nothing sent, when the text has none of these.
bool SendStackedText(RunSender& sender, StRange text);

} // namespace RichText::ZOKA
