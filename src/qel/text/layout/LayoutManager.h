#pragma once

#include <qel/text/model/CommonFullText.h>

namespace QEL::Devices {
class IRenderItem;
}

namespace QEL::Text {

class IRenderableGenerator;

/// Takes a parsed text to one that can be drawn. Holds no state, and needs a started text system. A text whose layout
/// fails stays parsed.
class LayoutManager {
public:
    LayoutManager() = delete;

    /// Cuts the runs at tabs and where other faces must help out, and breaks the lines into the columns. Lines that
    /// find no room are dropped; their runs stay in the text, without a line.
    static ETextStatus VisualConformation(CommonFullText& text);
    /// For a text of one run, which is neither broken nor aligned. Its origin is at its top unless `atBaseline`.
    static ETextStatus GeneratePlainLayout(CommonFullText& text, bool atBaseline, bool offsetsSupplied);

    /// Gives the runs of a laid-out text their places in it. A column's rotation turns it about the text's origin.
    static void GenerateAbsolutePositionsForTextRun(CommonFullText& text);
    /// Places each run where it stands in its line, and the line where its column has it, unturned.
    static void GenerateAbsolutePositionsForPlainTextRun(CommonFullText& text);

    /// One item for the boxes behind all runs that have a background colour; without any, `item` is left alone.
    static ETextStatus GenerateBackgroundRenderable(const CommonFullText& text, AutoPtr<Devices::IRenderItem>& item,
                                                    IRenderableGenerator& generator);
    /// The rectangle that the boxes behind the runs with a background colour cover, as drawn; empty without any. For a
    /// laid-out text, whose runs are placed.
    static _Box2 BackgroundBox(const CommonFullText& text);
};

} // namespace QEL::Text
