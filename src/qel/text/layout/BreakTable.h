#pragma once

#include <qel/text/model/TextLine.h>

namespace QEL::Text {

/// Where a line may break: before and after a space, before a tab, after a character of a wide script, and if asked
/// anywhere except after a tab. A break at position i puts character i first on the next line.
///
/// The line is read only as far as the table is asked, so wrapping a long paragraph costs no more than its length.
class BreakTable {
public:
    BreakTable(const TextLine& line, bool breakAnywhere);

    /// The last break at or before `position`, which goes up to the line's length. Both ends are breaks.
    unsigned operator[](unsigned position);

private:
    /// Null at the end of the line.
    const wchar_t* NextCharacter();
    void ReadCharacter();

    TextRunRange::Iterator mRun, mEnd;
    /// What is unread of the runs before `mRun`.
    std::wstring_view mUnread;
    bool mBreakAnywhere;
    /// The last entry is provisional: the next character may allow a break before it.
    std::vector<unsigned> mEntries{0};
};

} // namespace QEL::Text
