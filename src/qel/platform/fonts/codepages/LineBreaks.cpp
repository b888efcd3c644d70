#include <qel/platform/fonts/codepages/XqCodePage.h>

#include <algorithm>

namespace QEL::Text {
namespace {

using enum ELineBreakClass;
using enum ELineBreakAction;

/// One sign for each action, as UAX #14 writes them.
constexpr std::string_view kActionSigns = "_%#^";

/// A row for each class before the break, a column for each class after it.
constexpr std::string_view kPairs[] = {
    "^^^^^^^^^^^^^^^^^^^^^", // OP
    "_^%%^^^^_%____%%__^#^", // CL
    "^^%%%^^^%%%%%%%%%%^^^", // QU
    "%^%%%^^^%%%%%%%%%%^^^", // GL
    "_^%%%^^^______%%__^#^", // NS
    "_^%%%^^^______%%__^#^", // EX
    "_^%%%^^^__%___%%__^#^", // SY
    "_^%%%^^^__%%__%%__^#^", // IS
    "%^%%%^^^__%%%_%%__^^^", // PR
    "_^%%%^^^______%%__^#^", // PO
    "_^%%%^^^_%%%_%%%__^#^", // NU
    "_^%%%^^^__%%_%%%__^#^", // AL
    "_^%%%^^^_%___%%%__^#^", // ID
    "_^%%%^^^_____%%%__^#^", // IN
    "_^%%%^^^__%___%%__^#^", // HY
    "_^%%%^^^______%%__^#^", // BA
    "%^%%%^^^%%%%%%%%%%^^^", // BB
    "_^%%%^^^______%%_^^#^", // B2
    "__________________^#_", // ZW
    "_^%%%^^^__%%_%%%__^#^", // CM
    "%^%%%^^^%%%%%%%%%%^^^", // WJ
};

ELineBreakAction PairAction(ELineBreakClass before, ELineBreakClass after) {
    if (after == BK) return Prohibited;

    const auto index = [](ELineBreakClass type) { return ToUnderlying(type >= OP && type <= WJ ? type : AL); };
    return static_cast<ELineBreakAction>(kActionSigns.find(kPairs[index(before)][index(after)]));
}

} // namespace

ELineBreakClass XqCodePage::LineBreakClass(wchar_t character) {
    const auto point = static_cast<char32_t>(character);
    if (point < m_DirectLineBreakClass.size()) return static_cast<ELineBreakClass>(m_DirectLineBreakClass[point]);

    const auto range = std::ranges::lower_bound(m_IndirectLineBreakClass, point, {}, &LineBreakRange::last);
    return range != m_IndirectLineBreakClass.end() && range->first <= point ? range->type : XX;
}

int XqCodePage::AnalyzeLineBreaks(const ELineBreakClass* classes, ELineBreakAction* breaks, int count) {
    if (count < 1) return 0;

    ELineBreakClass before = classes[0];
    int i = 1;
    for (; i < count && before != BK; ++i) {
        const bool followsSpace = classes[i - 1] == SP;
        breaks[i - 1] = Prohibited;

        if (classes[i] == CM && followsSpace) {
            // A space that carries a mark is a character like an ideograph.
            before = ID;
            if (i > 1) breaks[i - 2] = PairAction(classes[i - 2], ID) == Direct ? Direct : Prohibited;
        } else if (classes[i] != CM && classes[i] != SP) {
            const ELineBreakAction action = PairAction(before, classes[i]);
            if (action != Indirect || followsSpace) breaks[i - 1] = action;
            before = classes[i];
        }
    }
    breaks[i - 1] = Direct;
    return i;
}

int XqCodePage::AnalyzeComplexLineBreaks(const ELineBreakClass* classes, ELineBreakAction*, int count) {
    int length = 0;
    while (length < count && classes[length] == SA)
        ++length;
    return length;
}

} // namespace QEL::Text
