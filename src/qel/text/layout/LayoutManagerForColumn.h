#pragma once

#include <qel/text/layout/LayoutManagerForLine.h>

namespace QEL::Text {

/// Stacks lines in one column: horizontal ones down from its top, vertical ones leftwards from its right edge, and with
/// `ReverseFlow` from the opposite side. Lives on the stack while the column is filled.
class LayoutManagerForColumn {
public:
    /// The column must be empty.
    explicit LayoutManagerForColumn(TextColumn& column);

    LineRoom Room() const;
    /// `element` comes with the line's size and margins. False when the column cannot store it.
    bool AddCurrentLine(TextLine& line, unsigned index, LinePlacement element);
    /// Applies the flow alignment and records the used size. Answers the column's extent in the text.
    _Box2 Finish();

private:
    void AdjustColumn();
    void ModifyLayoutElement();

    TextColumn& mColumn;
    const BlockStyle& mStyle;
    /// Axes: 0 is x, 1 is y.
    int mAdvance, mFlow;
    /// The flow that the lines have taken so far.
    float mFilled = 0;
    float mMaxLineExtent = 0;
};

} // namespace QEL::Text
