#pragma once

// The particles that deform a run, and those that say where it goes.

#include <qel/text/richtext/Values.h>

#include <variant>

namespace RichText::ZOKA {

/// Flags, so that a set of types fits in one word.
enum class TransformParticleType : std::uint32_t {
    None = 0,
    Scale = 1,
    Skew = 2,
    Translation = 4,
    Rotation = 8,
    Arbitrary = 16,
};
QEL_FLAGS(TransformParticleType);

/// What a transform stands for.
enum class TransformParticleSemantics : std::int32_t {
    None = 0,
    Oblique = 1, ///< A skew, whose `skewX` is the slant.
    Width = 2,   ///< A scale, whose `scaleX` is the width factor.
};

struct ScaleTransformParticle {
    float scaleX = 1, scaleY = 1;
    bool operator==(const ScaleTransformParticle&) const = default;
};

struct SkewTransformParticle {
    RadialMeasure skewX = 0, skewY = 0;
    bool operator==(const SkewTransformParticle&) const = default;
};

struct TranslationTransformParticle {
    float translationX = 0, translationY = 0;
    bool operator==(const TranslationTransformParticle&) const = default;
};

struct RotationTransformParticle {
    RadialMeasure rotation = 0;
    bool operator==(const RotationTransformParticle&) const = default;
};

struct ArbitraryTransformParticle {
    Matrix arbitrary;
    bool operator==(const ArbitraryTransformParticle&) const = default;
};

struct TransformParticle {
    /// In the order of their type flags. Each is the identity by default.
    std::variant<ScaleTransformParticle, SkewTransformParticle, TranslationTransformParticle, RotationTransformParticle,
                 ArbitraryTransformParticle>
        value;
    TransformParticleSemantics semantics = TransformParticleSemantics::None;

    TransformParticleType Type() const { return TransformParticleType(1u << value.index()); }
    bool IsIdentity() const;
    Matrix AsMatrix() const;

    bool operator==(const TransformParticle&) const = default;
};

/// Remembers the writing position under an index.
struct BookmarkLocationParticle {
    std::int32_t index = 0;
    bool operator==(const BookmarkLocationParticle&) const = default;
};

struct ReturnToBookmarkLocationParticle {
    std::int32_t index = 0;
    bool operator==(const ReturnToBookmarkLocationParticle&) const = default;
};

struct ConditionalReturnToBookmarkLocationParticle {
    std::int32_t index = 0;
    ConditionType condition{};
    bool operator==(const ConditionalReturnToBookmarkLocationParticle&) const = default;
};

/// Moves the writing position along the line and across it.
struct RelativeLocationParticle {
    Measure advance, rise;
    bool operator==(const RelativeLocationParticle&) const = default;
};

struct PointLocationParticle {
    float x = 0, y = 0;
    bool operator==(const PointLocationParticle&) const = default;
};

struct PathLocationParticle {
    /// No two paths are known to be the same.
    bool operator==(const PathLocationParticle&) const { return false; }
};

struct LineBreakLocationParticle {
    bool operator==(const LineBreakLocationParticle&) const = default;
};

enum class LocationParticleType : std::int32_t {
    Bookmark = 0x3000,
    ReturnToBookmark,
    ConditionalReturnToBookmark,
    Relative,
    Point,
    Path,
    LineBreak,
};

struct LocationParticle {
    /// In the order of their types.
    std::variant<BookmarkLocationParticle, ReturnToBookmarkLocationParticle,
                 ConditionalReturnToBookmarkLocationParticle, RelativeLocationParticle, PointLocationParticle,
                 PathLocationParticle, LineBreakLocationParticle>
        value;

    LocationParticleType Type() const {
        return LocationParticleType(std::size_t(LocationParticleType::Bookmark) + value.index());
    }

    bool operator==(const LocationParticle&) const = default;
};

} // namespace RichText::ZOKA
