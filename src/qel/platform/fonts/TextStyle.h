#pragma once

#include <qel/platform/objects/Core.h>
#include <qel/platform/objects/math/Vector.h>
#include <qel/platform/objects/strings/KString.h>

namespace QEL::Text {

using TextString = KString;

/// The place of a style in the `TextStyleCache`. Equal styles have one key.
using StyleKey = std::uint32_t;
inline constexpr StyleKey kNoStyleKey = 0xFFFFFFFF;

/// Outlines that are filled, or the pen strokes of docs/stroke-fonts.md.
enum class TextFontType : std::int32_t { TrueType = 1, SHX = 2 };

/// The character sets that have a name; any other number may be held too. Those from 256 on are the library's own.
enum class ECharSet : std::int32_t {
    Ansi = 0,
    Default = 1,
    Symbol = 2,
    Unspecified = 3,
    ShiftJIS = 128,
    Hangul = 129,
    Johab = 130,
    GB2312 = 134,
    Big5 = 136,
    Greek = 161,
    Turkish = 162,
    Vietnamese = 163,
    Hebrew = 177,
    Arabic = 178,
    Baltic = 186,
    Cyrillic = 204,
    Thai = 222,
    CentralEuropean = 238,
    Bengali = 256,
    Gurmukhi = 257,
    Gujarati = 258,
    Tamil = 259,
    Telugu = 260,
    Kannada = 261,
    Malayalam = 262,
    Devanagari = 263,
    Oriya = 264,
};

enum class EFontPitch : std::int32_t { Default = 0, Fixed = 1, Variable = 2 };
enum class EFontFamily : std::int32_t { Decorative = 0, Any = 1, Modern = 2, Roman = 3, Script = 4, Swiss = 5 };

/// The fields of a style that a run can replace.
enum class TextStyleType : std::int32_t {
    Typeface = 0,
    Charset = 1,
    Pitch = 2,
    Family = 3,
    IsSHX = 4,
    Color = 5,
    Height = 6,
    Width = 7,
    Weight = 8,
    Italic = 9,
    ObliqueAngle = 10,
    Underline = 11,
    Strikethrough = 12,
    Overline = 13,
    CharacterSpace = 14,
    Type15 = 15,
    BackgroundColor = 16,
    Escapement = 17,
};

/// Text holds its angles in degrees.
constexpr float ToRadians(float degrees) {
    return degrees * kPi<float> / 180;
}

/// How characters look: a value. Nodes, runs and caches hold its `StyleKey` instead of a copy.
class TextStyle : public Identified<TextStyle, IBaseInterface, "TextStyle"> {
public:
    using CharSetType = ECharSet;

    static constexpr int kNormalWeight = 400;
    static constexpr int kMediumWeight = 500;
    static constexpr int kBoldWeight = 700;

    bool IsBold() const { return Weight > kMediumWeight; }
    TextFontType FontType() const { return IsSHX ? TextFontType::SHX : TextFontType::TrueType; }

    /// For a stroke font its name, optionally with a comma and the name of a second font for wide characters.
    TextString Typeface = L"Times New Roman";
    CharSetType CharSet = ECharSet::Unspecified;
    EFontPitch Pitch = EFontPitch::Default;
    EFontFamily Family = EFontFamily::Any;
    bool IsSHX = false;
    vec4f Color{0, 0, 0, 1};
    float Height = 3; ///< Of the em, in text units; to a font device, in pixels.
    int Weight = kNormalWeight;
    float WidthFactor = 1;
    float CharacterSpace = 1; ///< Tracking, as a factor.
    bool Italic = false;
    float ObliqueAngle = 0; ///< Degrees; positive leans right.
    bool Underline = false;
    bool Strikethrough = false;
    bool Overline = false;
    float Type15Value = 0;             ///< Carried for hosts.
    bool FixedSize = false;            ///< Glyphs are rasterized at `Height` pixels, and not scaled.
    vec4f BackgroundColor{1, 1, 1, 0}; ///< Alpha 0 for none.
    float Escapement = 0;              ///< Degrees by which each glyph is turned counter-clockwise.
    float Orientation = 0;             ///< Degrees by which the direction of writing is turned.
};

} // namespace QEL::Text
