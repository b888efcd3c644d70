#pragma once

#include <qel/platform/objects/Core.h>
#include <qel/platform/objects/math/Box2.h>

namespace QEL::Text {

class CommonFullText;

/// The host's view of a laid-out text, which must outlive it. Answers are in the text's coordinates before any rotation
/// of its columns, unless they say otherwise; characters are counted with the tabs. A query about something that the
/// text does not have answers false and leaves its result alone; a text whose layout was refused has no places.
class TextMetrics {
public:
    explicit TextMetrics(const CommonFullText& text) : mText(text) {}

    /// Of the whole text as it is drawn, rotation included. Always true.
    bool Extent(_Box2& extent) const;
    unsigned LineCount() const;
    unsigned BlockCount() const;
    /// Also those of lines that found no room.
    unsigned CharacterCount() const;
    unsigned CharacterCountInLine(unsigned line) const;

    /// The top left corner of the line, outside its indent and the space before it.
    bool LinePosition(unsigned line, vec2f& position) const;
    /// Where the line's baseline begins: below the corner by the space before the line and its ascent, and outside
    /// the indent, from which the characters' offsets and boxes count.
    bool LineStartPosition(unsigned line, vec2f& position) const;
    /// On the baseline, where the line's last character ends in the direction of reading.
    bool LineEndPosition(unsigned line, vec2f& position) const;
    /// Of its glyphs.
    bool LineExtent(unsigned line, _Box2& extent) const;
    /// Adds what the column uses to `box`.
    bool BlockBox(unsigned block, _Box2& box) const;

    // A character's box is its cell in the font, with what a justified or distributed line adds after it.

    /// Along the line, from its start: the end of the character's box nearer the left or the top, as for a tab too.
    bool CharacterPositionInLine(unsigned line, unsigned index, float& offset) const;
    /// Relative to the start of the line's baseline.
    bool CharacterBoxInLine(unsigned line, unsigned index, _Box2& box) const;
    bool CharacterBox(unsigned index, _Box2& box) const;

private:
    const CommonFullText& mText;
};

} // namespace QEL::Text
