#pragma once

#include <qel/platform/devices/system/FileHandler.h>
#include <qel/platform/devices/system/Sys.h>
#include <qel/platform/fonts/TextStyle.h>
#include <support/TemporaryFolder.h>

namespace QEL::Testing {

/// Two tiny stroke fonts that the file handler finds while this lives. "pen" has a space, L of two lines, O of a
/// circle, C of an arc, and a hyphen with a vertical form; "wide" has U+5341, a cross.
class StrokeFonts {
public:
    StrokeFonts() {
        mFolder.Write("pen.qsf", R"(strokefont 1
metrics 1 -0.25
glyph U+20 0.5
glyph L 0.8
line 0.1 1  0.1 0  0.7 0
glyph O 1.2
circle 0.6 0.5 0.5
glyph C 1
arc 0.5 0.5 0.5 90 270
glyph - 0.8
line 0.1 0.5  0.7 0.5
vertical - 0.9
line 0 -0.1  0 -0.7
)");
        mFolder.Write("wide.qsf", "strokefont 1\nglyph U+5341 1.2\nline 0 0.5 1 0.5\nline 0.5 0 0.5 1\n");
        Devices::Sys::FileHandler().AddSearchPath(mFolder.Path());
    }

    static Text::TextStyle Style(const wchar_t* typeface = L"pen") {
        Text::TextStyle style;
        style.Typeface = typeface;
        style.IsSHX = true;
        return style;
    }

    const TemporaryFolder& Folder() const { return mFolder; }

private:
    TemporaryFolder mFolder;
};

} // namespace QEL::Testing
