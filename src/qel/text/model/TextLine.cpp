#include <qel/text/model/TextLine.h>

namespace QEL::Text {

void TextColumn::InitializeLayout() {
    mExtent = {};
    mFirstLine = kNoLine;
    mLineElements.clear();
}

void TextColumn::AddLine(TextLine& line, unsigned index, const LayoutElement& element) {
    line.mBlock = this;
    if (mLineElements.empty()) mFirstLine = index;
    mLineElements.push_back(element);
}

void TextLine::AddTextRun(ATextRun& run) {
    if (!mFirstRun) mFirstRun = &run;
    mLastRun = &run;
    run.Line(this);
}

void TextLine::BorrowLine(const TextLine& next) {
    for (ATextRun& run : next.Runs())
        AddTextRun(run);
    mEndBreak = next.mEndBreak;
    mParagraphEnd = next.mParagraphEnd;
}

bool TextLine::IsEmpty() const {
    for (const ATextRun& run : Runs())
        if (run.Length() > 0) return false;
    return true;
}

unsigned TextLine::CharacterCount() const {
    unsigned count = 0;
    for (const ATextRun& run : Runs())
        count += run.Length();
    return count;
}

} // namespace QEL::Text
