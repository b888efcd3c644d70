#pragma once

#include <qel/platform/objects/math/Matrix.h>
#include <qel/platform/objects/support/Flags.h>

#include <cstdint>
#include <string_view>

/// The vocabulary in which a markup parser tells a sink about formatted text, one run at a time.
namespace RichText::ZOKA {

/// Never owns its characters. Those of a run lie in the markup, unless the run says that it is literal.
using StRange = std::wstring_view;

/// Every failure has the top bit set.
enum class Status : std::uint32_t {
    Ok = 0,
    NotPresent = 4,
    Replaced = 5,
    WrongState = 0x80000001,
    InvalidArgument = 0x80000002,
    InvalidParameter = 0x80000007,
    NotClosed = 0x80000008,
    UnexpectedCharacter = 0x80000009,
    UnknownField = 0x8000000a,
    NotImplemented = 0x8000ffff,
    Abandoned = 0x80010000,
};

constexpr bool Failed(Status status) {
    return static_cast<std::int32_t>(status) < 0;
}

/// 0xAARRGGBB in the low 32 bits.
using Color = std::int64_t;
inline constexpr Color kOpaque = 0xFF000000;

/// A length.
struct Measure {
    enum class Unit : std::int32_t {
        None = 0,       ///< A plain fraction.
        Absolute = 1,   ///< Text units.
        Points = 3,     ///< 72 to a text unit.
        TextHeight = 4, ///< A multiple of the height of the text.
        Proportion = 6, ///< A multiple of the value that is in force.
    };

    float value = 0;
    Unit unit = Unit::None;
    /// The markup that it was read from, if any. Not compared.
    StRange source{};

    bool operator==(const Measure& other) const { return value == other.value && unit == other.unit; }
};

struct LineHeightMeasure {
    enum class Kind : std::int32_t { AtLeast = 1, Exactly = 2, Multiple = 3 };

    Measure height;
    Kind kind = Kind::AtLeast;

    bool operator==(const LineHeightMeasure&) const = default;
};

/// In radians.
using RadialMeasure = float;

/// Acts on column vectors: the translation stands in the last column.
using Matrix = QEL::mat3<float>;

/// A pitch and a family, combined with `|`.
enum class PitchFamily : std::int32_t {
    Default = 0,
    Fixed = 1,
    Variable = 2,
    PitchMask = 3,
    Roman = 0x10,
    Swiss = 0x20,
    Modern = 0x30,
    Script = 0x40,
    Decorative = 0x50,
    FamilyMask = 0xFFF0,
};
QEL_FLAGS(PitchFamily);

enum class FontWeight : std::int32_t { Normal = 400, Bold = 700 };
enum class TextLine : std::int32_t { None = 0, Single = 1 };
enum class Justification : std::int32_t { Start = 0, Center = 1, End = 2 };

enum class ReferenceExpansion : std::int32_t {
    None = 0,
    Unexpanded = 1, ///< The text is the code of a field.
    Expanded = 2,
};

// Carried from a parser to a sink, which agree on the values between them.
enum class CaseShift : std::int32_t {};
enum class VerticalAlignment : std::int32_t {};
enum class HorizontalAlignment : std::int32_t {};
enum class BorderLine : std::int32_t {};
enum class Shape : std::int32_t {};
enum class ConditionType : std::int32_t {};

} // namespace RichText::ZOKA
