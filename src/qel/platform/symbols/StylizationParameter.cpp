/*
 * Keeps one line buffer for each distinct stroke and sums their points against the budget.
 */
#include <qel/platform/symbols/StylizationParameter.h>

namespace QEL::Symbols {

LineBuffer& StylizationParameter::LinesFor(const SE_LineStroke& stroke) {
    // An entry whose buffer was moved out is passed over, so its stroke gets a new one.
    for (StrokedLines& result : results)
        if (result.lines && result.stroke == stroke) return *result.lines;

    results.push_back({std::make_unique<LineBuffer>(100, 0, true), stroke});
    return *results.back().lines;
}

bool StylizationParameter::IsOverBudget() const {
    std::uint64_t points = 0;
    for (const StrokedLines& result : results)
        if (result.lines) points += result.lines->PointCount();
    return points > budget;
}

} // namespace QEL::Symbols
