/*
 * Stacks finished lines along the flow of one column and keeps count of what they take. Room tells
 * how much is left for the next line, AddCurrentLine gives a line its position and widens the
 * column's extent, and Finish shifts all lines for the flow alignment and records the used size.
 * The filled flow is carried from call to call, so Finish belongs after the last line; a second
 * call would shift aligned lines again.
 */
#include <qel/text/layout/LayoutManagerForColumn.h>

#include <algorithm>

namespace QEL::Text {
namespace {

/// An empty box stands for its origin.
_Box2 Placed(_Box2 box, const vec2f& origin) {
    if (box.IsEmpty()) return {origin, origin};
    box.Translate(origin);
    return box;
}

} // namespace

LayoutManagerForColumn::LayoutManagerForColumn(TextColumn& column)
    : mColumn(column), mStyle(column.mStyle), mAdvance(mStyle.IsHorizontal ? 0 : 1), mFlow(1 - mAdvance) {}

LineRoom LayoutManagerForColumn::Room() const {
    const vec2f inner = mColumn.mElement.mBox - mColumn.mElement.Insets();
    LineRoom room;
    if (mColumn.mAdvanceConstraint) room.advance = inner[mAdvance];
    if (mColumn.mFlowConstraint) room.flow = inner[mFlow] - std::abs(mFilled);
    return room;
}

bool LayoutManagerForColumn::AddCurrentLine(TextLine& line, unsigned index, LinePlacement element) {
    const vec2f box = mColumn.mElement.mBox;
    const float filled = mFilled + element.mUsed[mFlow];
    // From the edge at which the flow normally starts, to the line's edge on that side.
    const float depth = mStyle.ReverseFlow ? box[mFlow] - filled : mFilled;
    const float start = mStyle.RightToLeft ? box[mAdvance] : 0;
    // Positions fall as the flow advances. In a horizontal box 100 high, two lines of 10 stand at
    // y 0 and -10; with `ReverseFlow` at -90 and -80.
    element.mPosition = mStyle.IsHorizontal ? vec2f(start, -depth) : vec2f(box.x - depth, -start);

    mFilled = filled;
    mMaxLineExtent = std::max(mMaxLineExtent, element.mUsed[mAdvance]);
    mColumn.mExtent.IncludeBox(Placed(line.mExtent, mColumn.mElement.InsetOffset() + element.ContentOrigin()));
    return mColumn.AddLine(line, index, element) == ETextStatus::Success;
}

_Box2 LayoutManagerForColumn::Finish() {
    AdjustColumn();
    ModifyLayoutElement();
    return Placed(mColumn.mExtent, mColumn.mElement.mPosition);
}

void LayoutManagerForColumn::AdjustColumn() {
    if (mStyle.FlowAlignment != AlignmentType::End && mStyle.FlowAlignment != AlignmentType::Center) return;

    // With 100 of flow and 40 filled, Center moves the lines by 30 and End by 60, away from the
    // edge where they were stacked.
    const float free = mColumn.mElement.mBox[mFlow] - std::abs(mFilled);
    const float distance = mStyle.FlowAlignment == AlignmentType::Center ? free / 2 : free;
    vec2f shift;
    shift[mFlow] = mStyle.ReverseFlow ? distance : -distance;

    for (unsigned i = 0; i < mColumn.LineCount(); ++i)
        mColumn.mLineElements[i].mPosition += shift;
    mColumn.mExtent.Translate(shift);
}

void LayoutManagerForColumn::ModifyLayoutElement() {
    LayoutElement& element = mColumn.mElement;
    // Constrained axes keep the box size; the others are overwritten below by what the lines took,
    // plus the insets.
    element.mUsed = element.mBox;
    if (!mColumn.mAdvanceConstraint) element.mUsed[mAdvance] = mMaxLineExtent + element.Insets()[mAdvance];
    if (!mColumn.mFlowConstraint) element.mUsed[mFlow] = std::abs(mFilled) + element.Insets()[mFlow];
}

} // namespace QEL::Text
