/*
 * Represents a style change as a field type, a value and a function that writes the value into a
 * style. The template makes one class for each field and adds no data to the base, so a descriptor
 * can be cut down to the base and kept by value in a list without losing anything. Applying it
 * then goes through the stored function instead of a virtual call.
 */
#pragma once

#include <qel/platform/fonts/TextStyle.h>

#include <variant>

namespace QEL::Text {

/// A new value for one field of a text style. Descriptors are plain values; the classes below only make them.
class StyleChangeDescriptor {
public:
    TextStyleType Type() const { return mType; }
    /// Overwrites the field.
    void ApplyTo(TextStyle& style) const { mApply(mValue, style); }

    /// Of a `TypefaceChangeDescriptor`.
    const TextString& Typeface() const { return std::get<TextString>(mValue); }

    /// The same field and the same value. A value that is not a number equals nothing.
    bool operator==(const StyleChangeDescriptor& other) const { return mType == other.mType && mValue == other.mValue; }

protected:
    using Value = std::variant<TextString, vec4f, float, int>;
    using Apply = void (*)(const Value&, TextStyle&);

    // The value must hold the alternative that `apply` reads, or `std::get` throws when the change
    // is applied. `ChangeOf` ensures this by using `Stored` on both sides.
    StyleChangeDescriptor(TextStyleType type, Value value, Apply apply)
        : mValue(std::move(value)), mApply(apply), mType(type) {}

private:
    Value mValue;
    // Plays no part in the comparison, which relies on each type standing for one field.
    Apply mApply;
    TextStyleType mType;
};

using IStyleChangeDescriptor = StyleChangeDescriptor;

// Enumerations, integers and booleans are all stored as `int`, which keeps the variant to four
// alternatives; their values must therefore fit in an `int`. Other fields keep their own type,
// which has to be one of the alternatives.
template <TextStyleType kType, auto kField>
class ChangeOf : public StyleChangeDescriptor {
    using Field = std::remove_reference_t<decltype(std::declval<TextStyle&>().*kField)>;
    using Stored = std::conditional_t<std::is_enum_v<Field> || std::is_integral_v<Field>, int, Field>;

public:
    // The cast picks the alternative exactly: a boolean `true` goes in as the `int` 1, and
    // `Assign` turns it back into `true`.
    explicit ChangeOf(const Field& value) : StyleChangeDescriptor(kType, static_cast<Stored>(value), &Assign) {}

private:
    static void Assign(const Value& value, TextStyle& style) {
        style.*kField = static_cast<Field>(std::get<Stored>(value));
    }
};

using TypefaceChangeDescriptor = ChangeOf<TextStyleType::Typeface, &TextStyle::Typeface>;
using CharsetChangeDescriptor = ChangeOf<TextStyleType::Charset, &TextStyle::CharSet>;
using PitchChangeDescriptor = ChangeOf<TextStyleType::Pitch, &TextStyle::Pitch>;
using FamilyChangeDescriptor = ChangeOf<TextStyleType::Family, &TextStyle::Family>;
using IsSHXChangeDescriptor = ChangeOf<TextStyleType::IsSHX, &TextStyle::IsSHX>;
using ColorChangeDescriptor = ChangeOf<TextStyleType::Color, &TextStyle::Color>;
using HeightChangeDescriptor = ChangeOf<TextStyleType::Height, &TextStyle::Height>;
using WidthChangeDescriptor = ChangeOf<TextStyleType::Width, &TextStyle::WidthFactor>;
using WeightChangeDescriptor = ChangeOf<TextStyleType::Weight, &TextStyle::Weight>;
using ItalicChangeDescriptor = ChangeOf<TextStyleType::Italic, &TextStyle::Italic>;
using ObliqueAngleChangeDescriptor = ChangeOf<TextStyleType::ObliqueAngle, &TextStyle::ObliqueAngle>;
using UnderlineChangeDescriptor = ChangeOf<TextStyleType::Underline, &TextStyle::Underline>;
using StrikethroughChangeDescriptor = ChangeOf<TextStyleType::Strikethrough, &TextStyle::Strikethrough>;
using OverlineChangeDescriptor = ChangeOf<TextStyleType::Overline, &TextStyle::Overline>;
using CharacterSpaceChangeDescriptor = ChangeOf<TextStyleType::CharacterSpace, &TextStyle::CharacterSpace>;
using BackgroundColorChangeDescriptor = ChangeOf<TextStyleType::BackgroundColor, &TextStyle::BackgroundColor>;

} // namespace QEL::Text
