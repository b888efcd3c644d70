#include <qel/platform/fonts/codepages/XqCodePage.h>

#include <unicode/uchar.h>

namespace QEL::Text {
namespace {

using enum ELineBreakClass;
using enum ELineBreakAction;

/// Classes that are younger than the pair table count as those they were split from; all not listed as `AL`.
constexpr std::pair<ULineBreak, ELineBreakClass> kUnicodeClasses[] = {
    {U_LB_OPEN_PUNCTUATION, OP},
    {U_LB_CLOSE_PUNCTUATION, CL},
    {U_LB_CLOSE_PARENTHESIS, CL},
    {U_LB_QUOTATION, QU},
    {U_LB_GLUE, GL},
    {U_LB_NONSTARTER, NS},
    {U_LB_CONDITIONAL_JAPANESE_STARTER, NS},
    {U_LB_EXCLAMATION, EX},
    {U_LB_BREAK_SYMBOLS, SY},
    {U_LB_INFIX_NUMERIC, IS},
    {U_LB_PREFIX_NUMERIC, PR},
    {U_LB_POSTFIX_NUMERIC, PO},
    {U_LB_NUMERIC, NU},
    {U_LB_IDEOGRAPHIC, ID},
    {U_LB_H2, ID},
    {U_LB_H3, ID},
    {U_LB_JL, ID},
    {U_LB_JT, ID},
    {U_LB_JV, ID},
    {U_LB_E_BASE, ID},
    {U_LB_E_MODIFIER, ID},
    {U_LB_INSEPARABLE, IN},
    {U_LB_HYPHEN, HY},
    {U_LB_BREAK_AFTER, BA},
    {U_LB_BREAK_BEFORE, BB},
    {U_LB_BREAK_BOTH, B2},
    {U_LB_ZWSPACE, ZW},
    {U_LB_COMBINING_MARK, CM},
    {U_LB_ZWJ, CM},
    {U_LB_WORD_JOINER, WJ},
    {U_LB_CARRIAGE_RETURN, CR},
    {U_LB_LINE_FEED, LF},
    {U_LB_NEXT_LINE, NL},
    {U_LB_CONTINGENT_BREAK, CB},
    {U_LB_UNKNOWN, XX},
    {U_LB_SURROGATE, XX},
    {U_LB_SPACE, SP},
    {U_LB_MANDATORY_BREAK, BK},
    {U_LB_COMPLEX_CONTEXT, SA},
    {U_LB_AMBIGUOUS, AI},
};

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
    const int property = u_getIntPropertyValue(character, UCHAR_LINE_BREAK);
    for (const auto& [unicodeClass, type] : kUnicodeClasses)
        if (unicodeClass == property) return type;
    return AL;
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
