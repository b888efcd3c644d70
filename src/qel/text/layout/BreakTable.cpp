/*
 * Finds the last permitted break by growing a table one character at a time, where each new entry
 * carries the previous break forward unless the character allows a later one.
 */
#include <qel/text/layout/BreakTable.h>

#include <qel/platform/fonts/codepages/LanguageAttributeSet.h>

namespace QEL::Text {

BreakTable::BreakTable(const TextLine& line, bool breakAnywhere)
    : mRun(line.Runs().begin()), mEnd(line.Runs().end()), mBreakAnywhere(breakAnywhere) {}

unsigned BreakTable::operator[](unsigned position) {
    // Entry `position` is settled only once the character at that index has been read, which also
    // appends entry `position + 1`.
    while (mEntries.size() <= position + 1 && NextCharacter())
        ReadCharacter();

    const bool isEnd = position + 1 >= mEntries.size();
    return isEnd ? position : mEntries[position];
}

const wchar_t* BreakTable::NextCharacter() {
    for (; mUnread.empty() && mRun != mEnd; ++mRun)
        mUnread = (*mRun).Text();
    return mUnread.empty() ? nullptr : mUnread.data();
}

void BreakTable::ReadCharacter() {
    const wchar_t character = mUnread.front();
    mUnread.remove_prefix(1);

    const LanguageAttribute* script = LanguageAttributeSet::Instance().Find(character);
    const bool isSpace = script ? script->breakOnBothSides || character == script->space : character == L' ';
    const auto position = unsigned(mEntries.size() - 1);
    const bool isInnerTab = character == L'\t' && position > 0;

    // Without `mBreakAnywhere`, "ab c" gives 0, 0, 2, 3, 3: the space at 2 overwrites its own
    // entry, then allows a break at 3.
    if (isSpace || isInnerTab) mEntries.back() = position;
    const bool breaksAfter = isSpace || (!isInnerTab && (script || mBreakAnywhere));
    mEntries.push_back(breaksAfter ? position + 1 : mEntries.back());
}

} // namespace QEL::Text
