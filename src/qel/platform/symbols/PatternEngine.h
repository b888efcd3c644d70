#pragma once

#include <qel/platform/symbols/SE_RenderStyle.h>
#include <qel/platform/symbols/SE_Renderer.h>

namespace QEL::Symbols {

/// A pattern that would repeat more often on one stretch of line is too fine to be seen.
inline constexpr int kMaxRepetitions = 100'000;

/// Draws an evaluated style on every contour of the context's lines, until the budget is spent. A repeated symbol is
/// cut off at the ends of the line; its polygons and texts are left out where they do not fit whole. A pattern that is
/// too fine, and a contour without length, are drawn as they are, with the symbol's first stroke.
void LaySymbols(const SE_ApplyContext& context, const SE_RenderStyle& style);

} // namespace QEL::Symbols
