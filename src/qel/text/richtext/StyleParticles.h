/*
 * Packs one style property into a type code and a value held in one of four storage forms, so that
 * particles of unlike properties can be passed, copied and compared as one class. Each alias at
 * the end binds a code to a value type. The derived constructor writes code and value together; a
 * reader compares `Type()` with `kType` first and only then lets `As` turn the stored form back
 * into the value type.
 */
#pragma once

#include <qel/text/richtext/Values.h>

#include <type_traits>
#include <variant>

namespace RichText::ZOKA {

/// Its values are the `kType` of the particle classes below.
enum class StyleParticleType : std::int32_t {};

/// One property of a style with its value. Particles are plain values; the classes below only give each a type:
///
///     style.AddDelta(ItalicStyleParticle(true));
///     if (particle.Type() == ItalicStyleParticle::kType) italic = particle.As<ItalicStyleParticle>();
class StyleParticle {
public:
    StyleParticleType Type() const { return mType; }

    /// The value of a particle that is known to be of that class.
    template <class Particle>
    typename Particle::ValueType As() const {
        using Value = typename Particle::ValueType;
        // Throws `std::bad_variant_access` if another storage form is held. A wrong class with the
        // same form goes unnoticed: a font weight of 700 read as a color gives 700, which is why
        // the type has to be checked first.
        return static_cast<Value>(std::get<StoredAs<Value>>(mValue));
    }

    // The code counts as well as the value: italic true and underline `Single` both store the
    // integer 1, yet differ. Ranges compare by their characters, and measures without their
    // source.
    bool operator==(const StyleParticle&) const = default;

protected:
    // Bools, enums and integers share the 64-bit form; a class keeps its own type and has to be
    // one of the variant's alternatives, or the constructor does not compile.
    template <class Value>
    using StoredAs = std::conditional_t<std::is_class_v<Value>, Value, std::int64_t>;

    // Protected, so that a code and its value type are paired by a derived class. The cast is
    // needed because a scoped enum does not turn into an integer by itself: `FontWeight::Bold` is
    // stored as 700.
    template <class Value>
    StyleParticle(StyleParticleType type, const Value& value)
        : mType(type), mValue(static_cast<StoredAs<Value>>(value)) {}

private:
    // Needed beside the variant, whose index tells only the storage form and not the property.
    StyleParticleType mType;
    // A range, and the source of a measure, borrow their characters: these must outlive the
    // particle and its copies.
    std::variant<std::int64_t, StRange, Measure, LineHeightMeasure> mValue;
};

// Adds no data, so a copy into a plain `StyleParticle` loses nothing. The code keeps apart classes
// with the same value type, such as the fill and stroke colors.
template <std::int32_t Code, class T>
class StyleParticleOf : public StyleParticle {
public:
    using ValueType = T;
    static constexpr StyleParticleType kType{Code};

    // Explicit, so that a bare bool or number does not silently become a property.
    explicit StyleParticleOf(const T& value) : StyleParticle(kType, value) {}

    T Value() const { return As<StyleParticleOf>(); }
};

using TypefaceStyleParticle = StyleParticleOf<0x1001, StRange>;
using IsSHXStyleParticle = StyleParticleOf<0x1002, bool>;
using PitchFamilyStyleParticle = StyleParticleOf<0x1003, PitchFamily>;
using CharacterSetStyleParticle = StyleParticleOf<0x1004, std::int32_t>;
using AltTypefacesStyleParticle = StyleParticleOf<0x1005, StRange>;
using SizeStyleParticle = StyleParticleOf<0x1006, Measure>;
using CapSizeStyleParticle = StyleParticleOf<0x1007, Measure>;
using ItalicStyleParticle = StyleParticleOf<0x1008, bool>;
using UnderlineStyleParticle = StyleParticleOf<0x1009, TextLine>;
using OverlineStyleParticle = StyleParticleOf<0x100A, TextLine>;
using StrikethroughStyleParticle = StyleParticleOf<0x100B, TextLine>;
using CaseShiftStyleParticle = StyleParticleOf<0x100C, CaseShift>;
using FontWeightStyleParticle = StyleParticleOf<0x100D, FontWeight>;
using FillColorStyleParticle = StyleParticleOf<0x100E, Color>;
using StrokeWeightStyleParticle = StyleParticleOf<0x100F, Measure>;
using StrokeColorStyleParticle = StyleParticleOf<0x1010, Color>;
using StrokeBehindStyleParticle = StyleParticleOf<0x1011, bool>;
using TrackingAugmentStyleParticle = StyleParticleOf<0x1012, Measure>;
using VerticalAlignmentStyleParticle = StyleParticleOf<0x1013, VerticalAlignment>;
using HorizontalAlignmentStyleParticle = StyleParticleOf<0x1014, HorizontalAlignment>;
using AdvanceAlignmentStyleParticle = StyleParticleOf<0x1015, Measure>;
using JustificationStyleParticle = StyleParticleOf<0x1016, Justification>;
using LineHeightStyleParticle = StyleParticleOf<0x1017, LineHeightMeasure>;
using BeforeParaStyleParticle = StyleParticleOf<0x1018, Measure>;
using AfterParaStyleParticle = StyleParticleOf<0x1019, Measure>;
using ReferenceExpansionStyleParticle = StyleParticleOf<0x101A, ReferenceExpansion>;
using BackgroundColorStyleParticle = StyleParticleOf<0x101B, Color>;

// A box around the text.
using TopInnerPaddingStyleParticle = StyleParticleOf<0x101C, Measure>;
using TopBorderLineStyleParticle = StyleParticleOf<0x101D, BorderLine>;
using TopBorderWidthStyleParticle = StyleParticleOf<0x101E, Measure>;
using TopBorderColorStyleParticle = StyleParticleOf<0x101F, Color>;
using TopOuterPaddingStyleParticle = StyleParticleOf<0x1020, Measure>;
using BottomInnerPaddingStyleParticle = StyleParticleOf<0x1021, Measure>;
using BottomBorderLineStyleParticle = StyleParticleOf<0x1022, BorderLine>;
using BottomBorderWidthStyleParticle = StyleParticleOf<0x1023, Measure>;
using BottomBorderColorStyleParticle = StyleParticleOf<0x1024, Color>;
using BottomOuterPaddingStyleParticle = StyleParticleOf<0x1025, Measure>;
using LeftInnerPaddingStyleParticle = StyleParticleOf<0x1026, Measure>;
using LeftBorderLineStyleParticle = StyleParticleOf<0x1027, BorderLine>;
using LeftBorderWidthStyleParticle = StyleParticleOf<0x1028, Measure>;
using LeftBorderColorStyleParticle = StyleParticleOf<0x1029, Color>;
using LeftOuterPaddingStyleParticle = StyleParticleOf<0x102A, Measure>;
using RightInnerPaddingStyleParticle = StyleParticleOf<0x102B, Measure>;
using RightBorderLineStyleParticle = StyleParticleOf<0x102C, BorderLine>;
using RightBorderWidthStyleParticle = StyleParticleOf<0x102D, Measure>;
using RightBorderColorStyleParticle = StyleParticleOf<0x102E, Color>;
using RightOuterPaddingStyleParticle = StyleParticleOf<0x102F, Measure>;

} // namespace RichText::ZOKA
