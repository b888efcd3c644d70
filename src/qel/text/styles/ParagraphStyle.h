#pragma once

#include <qel/platform/objects/Core.h>

#include <vector>

namespace QEL::Text {

class ATextNode;

enum class AlignmentType : std::int32_t { Default = 0, Start = 1, End = 2, Center = 3, Justify = 4, Distribute = 5 };

/// How the text after a tab lies to its stop. A decimal stop acts as a left one.
enum class ETabKind : std::int32_t { Left = 0, Center = 1, Right = 2, Decimal = 3 };

struct Tabstop {
    ETabKind Kind = ETabKind::Left;
    float Position = 0;

    bool operator==(const Tabstop&) const = default;
};
using TabstopArray = std::vector<Tabstop>;

enum class ELineSpacingStyle : std::int32_t { Exactly = 0, AtLeast = 1, Multiple = 2 };

/// Margins, tabs and spacing of a paragraph: a value.
class ParagraphStyle : public Identified<ParagraphStyle, IBaseInterface, "ParagraphStyle"> {
public:
    float LeftIndent = 0;
    float RightIndent = 0;
    float FirstLineIndent = 0; ///< On the first line, replaces the indent of the side where writing begins.
    TabstopArray Tabstops;
    float LineSpacing = 1;
    ELineSpacingStyle LineSpacingStyle = ELineSpacingStyle::Multiple;
    float SpaceBefore = 0;
    float SpaceAfter = 0;
    AlignmentType Alignment = AlignmentType::Default;

    /// Field by field, exactly.
    bool operator==(const ParagraphStyle& other) const {
        return LeftIndent == other.LeftIndent && RightIndent == other.RightIndent &&
               FirstLineIndent == other.FirstLineIndent && Tabstops == other.Tabstops &&
               LineSpacing == other.LineSpacing && LineSpacingStyle == other.LineSpacingStyle &&
               SpaceBefore == other.SpaceBefore && SpaceAfter == other.SpaceAfter && Alignment == other.Alignment;
    }
};

/// How lines run and stack in a block. Columns share one by reference.
class BlockStyle : public Prototype<BlockStyle, ARefCounted, "BlockStyle"> {
public:
    /// Degrees by which the block turns its glyphs: three quarter turns more when it is vertical.
    float GlyphAngle() const { return IsHorizontal ? Rotation : Rotation + 270; }

    bool RightToLeft = false;
    bool ReverseFlow = false;                             ///< Lines stack from the far side of the column.
    AlignmentType Alignment = AlignmentType::Default;     ///< Of lines that have no paragraph style.
    AlignmentType FlowAlignment = AlignmentType::Default; ///< Of the stack of lines: `End`, `Center`, or at the start.
    float Rotation = 0;                                   ///< Degrees.
    bool IsHorizontal = true;
};

/// Stands in a text node's attribute cache, so that whoever walks the cache can reach the node.
class TextNodeAttribute : public Identified<TextNodeAttribute, ARefCounted, "TextNodeAttribute"> {
public:
    explicit TextNodeAttribute(ATextNode* node) : mNode(node) {}

    /// Borrowed.
    ATextNode* TextNode() const { return mNode; }

private:
    ATextNode* mNode;
};

} // namespace QEL::Text
