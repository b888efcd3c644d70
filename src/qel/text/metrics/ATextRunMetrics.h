#pragma once

#include <qel/platform/fonts/FontMetrics.h>
#include <qel/platform/objects/math/Box2.h>
#include <qel/text/model/ATextRun.h>

#include <array>
#include <cmath>
#include <span>

namespace QEL::Objects {
template <class T>
class ListOfCurves;
}

namespace QEL::Text {

enum class RunMetricsFlags : std::uint32_t {
    None = 0,
    IndicesAcquired = 0x1,
    AllGlyphsValid = 0x2,
    MetricsCalculated = 0x4,
    /// Clear when the font gave nothing usable, and the run measures as zero.
    MetricsValid = 0x8,
    OffsetsSupplied = 0x40,
    PositionsGenerated = 0x80,
};
QEL_FLAGS(RunMetricsFlags);

/// The space that a justified or distributed line adds between the characters of a run.
struct ExtraSpacing {
    /// After each expansion point.
    float word = 0;
    /// After each character.
    float character = 0;
    /// The run ends the line's text, so its trailing spaces get nothing.
    bool isLastRun = false;
};

/// The glyphs of one run and their places, in text units. Layout calls `AcquireIndices`, `CalculateMetrics` and
/// `GeneratePositions` in this order; the first two keep their results until the characters or the column change.
/// Lists have an entry for each character of the run's `MeasuredText`. Needs a started text system.
class ATextRunMetrics {
public:
    virtual ~ATextRunMetrics() = default;

    /// A copy that measures `run`.
    virtual std::unique_ptr<ATextRunMetrics> Clone(ATextRun& run) const = 0;
    virtual TextFontType Type() const = 0;

    /// Of the run's effective style.
    StyleKey Key() const { return mStyleKey; }
    bool HasAll(RunMetricsFlags mask) const { return Objects::HasAll(mFlags, mask); }
    void CharactersChanged();

    /// Finds the glyph of each character. May answer `NeedsSubstitution`.
    ETextStatus AcquireIndices();
    virtual bool IsGlyphIndexValidAt(unsigned index) const = 0;

    /// Offsets of the host's choice, one for each character. They count only with `UseSuppliedOffsets`.
    void SupplyOffsets(std::span<const float> offsets);
    void UseSuppliedOffsets(bool use);

    /// May answer `Unusable`. Fails before the indices are acquired, and for a character orientation that the kind of
    /// font cannot set.
    ETextStatus CalculateMetrics();
    float Ascent() const { return mAscent; }
    /// Negative.
    float Descent() const { return mDescent; }
    float Width() const { return mWidth; }
    /// Where each character starts along the line, and one more for the end of the last.
    const std::vector<float>& CharacterOffsets() const;
    /// The advance to the end of the run's first `count` characters, the leading tab among them. Needs the metrics;
    /// 0 for a style that the font cannot set.
    float CalculatePartMetrics(unsigned count) const;

    /// Fails unless the metrics are current.
    ETextStatus GeneratePositions(const ExtraSpacing& extra = {});
    /// Relative to the run's origin.
    const std::vector<vec2f>& GlyphPositions() const { return Lists().glyphPositions; }
    /// The stretch of the line that a character takes, with what alignment has added: from the run's origin, to the
    /// right or downwards, and the lesser end first.
    std::pair<float, float> CellOf(unsigned glyph) const;
    /// The width with what alignment has added.
    float StretchedWidth() const { return mWidth + AddedBefore(GlyphCount()); }
    /// Whether the glyphs lie behind the run's origin, as those of outline fonts do in a right-to-left column.
    virtual bool RunsBackwards() const { return false; }
    /// The sign of the offsets of a run that goes to the right or downwards.
    virtual float Direction() const { return 1; }
    /// Of the ink, relative to the run's origin. Without glyphs, the line from the descent up to the ascent.
    _Box2 Extent() const;

    /// Appends a list of curves for each glyph, in the text's coordinates, for a run at `origin` there. Needs the
    /// positions.
    virtual bool OutlineCurves(const vec2f& origin, ListOfCurves<float>& curves) const = 0;

    /// Whether runs of the same characters and style may hold these metrics too: they would all be equal, as long as
    /// every glyph was found and nothing was supplied or added for this run alone. Each run that holds them counts;
    /// the first is the one measured.
    bool IsShareable() const {
        if (GlyphCount() == 0) return !mLists;
        using enum RunMetricsFlags;
        return HasAll(IndicesAcquired | AllGlyphsValid) && !HasAll(OffsetsSupplied) && mLists && !mLists->rare;
    }
    unsigned Holders() const { return mHolders; }

protected:
    friend class ATextRun;

    ATextRunMetrics(ATextRun& run, StyleKey styleKey) : mRun(&run), mStyleKey(styleKey), mWantedKey(styleKey) {}
    ATextRunMetrics(const ATextRunMetrics& source);

    template <class Derived>
    static std::unique_ptr<ATextRunMetrics> CloneFor(const Derived& source, ATextRun& run) {
        std::unique_ptr<ATextRunMetrics> copy = std::make_unique<Derived>(source);
        copy->mRun = &run;
        return copy;
    }

    /// False, after a report, when the font cannot be asked.
    virtual bool FindGlyphs(std::wstring_view characters) = 0;
    /// The steps that a style may refuse.
    enum class Step { CalculateMetrics, CalculatePartMetrics, GeneratePositions };
    /// False, after a warning, for a style that this kind of font cannot set.
    virtual bool CanMeasure(Step) const { return true; }
    /// Changes whenever the run's column calls for other metrics.
    virtual int OrientationKey() const = 0;
    /// Sets ascent, descent, width, offsets and glyph metrics. False when the font gives nothing usable.
    virtual bool Measure() = 0;
    virtual float AdvanceToEndOf(unsigned glyph) const = 0;
    /// Turns each glyph's distance along the line, which the glyph positions hold in x, into its position, and makes
    /// the extent. There is at least one glyph.
    virtual void PlaceGlyphs() = 0;

    /// Discards the warning and answers false.
    static bool Refuse(std::wstring_view warning);

    const TextStyle& Style() const;
    unsigned GlyphCount() const { return unsigned(mRun->MeasuredText().size()); }
    /// Empty when the characters are to be measured.
    std::span<const float> SuppliedOffsets() const;
    _Box2 InkBox(const GlyphMetrics& glyph, const vec2f& position) const;
    _Box2 GlyphlessExtent() const;
    /// Adds a glyph that has its position to the extent, where it is drawn.
    void IncludeInk(std::size_t glyph);
    /// Of a glyph's box as the run's matrix draws it, slanted by the oblique angle.
    _Box2 SlantedBox(const _Box2& ink) const;

    /// What a run has for each of its glyphs. A run without glyphs, such as the one that gives an empty line its
    /// height, needs none of it and is not given it: its only offset, that of its end, is 0.
    struct GlyphLists {
        /// Those that few runs have.
        struct Rare {
            std::vector<float> suppliedOffsets;
            /// What alignment has added before each glyph and after the last. It ends where nothing more is added.
            std::vector<float> addedSpace;
            /// How far the top of the run leans to the right, for an outline font.
            float slant = 0;
        };

        GlyphLists() = default;
        GlyphLists(const GlyphLists& source);

        std::vector<float> characterOffsets;
        std::vector<vec2f> glyphPositions;
        GlyphMetricsList glyphMetrics;
        /// Of an outline font.
        std::vector<GlyphIndex> glyphIndices;
        /// Of the ink, relative to the run's origin.
        _Box2 extent;
        std::unique_ptr<Rare> rare;

        /// Makes them when there are none yet.
        Rare& Rarely();
        /// Empty lists when there are none.
        const Rare& Rarely() const;
    };
    /// Makes them when there are none yet.
    GlyphLists& Lists();
    /// Empty lists when there are none.
    const GlyphLists& Lists() const;
    /// Whether the run's glyphs are to be written into lists: it has glyphs, or had them.
    bool HasGlyphLists() const { return GlyphCount() > 0 || mLists; }

    ATextRun* mRun;
    StyleKey mStyleKey;
    /// That of the style that the run asked for, which differs from `mStyleKey` where a stand-in serves it.
    StyleKey mWantedKey;
    float mAscent = 0, mDescent = 0, mWidth = 0;
    /// From the units of the glyph metrics to text units; x includes the width factor.
    vec2f mScale;

private:
    /// For a copy made for a run in a column of another orientation: its glyphs are placed anew.
    void ColumnChanged() { mFlags &= ~(RunMetricsFlags::MetricsCalculated | RunMetricsFlags::PositionsGenerated); }
    bool IsCurrent() const;
    void SpaceGlyphs(const ExtraSpacing& extra);
    float AddedBefore(unsigned glyph) const;

    std::unique_ptr<GlyphLists> mLists;
    RunMetricsFlags mFlags = RunMetricsFlags::None;
    int mOrientationKey = 0;
    /// The runs that hold these metrics. A copy has one.
    unsigned mHolders = 1;
};

/// How many spaces end the text.
unsigned TrailingSpaces(std::wstring_view text);

/// How far the glyphs of the style lean to the right for each unit of height: the tangent of the oblique angle, which
/// is in degrees, so that any finite angle leans as the one that differs from it by a half turn. An angle too small to
/// see does not lean, nor does one that is infinite or not a number. What is drawn leans by it, and what is measured.
inline float ObliqueShear(const TextStyle& style) {
    const float angle = style.ObliqueAngle;
    return std::abs(angle) > epsilon && std::isfinite(angle) ? std::tan(ToRadians(angle)) : 0;
}

/// The direction in which a run's glyphs follow one another, in radians from +x. Stroke fonts turn only with a vertical
/// block, in which they run downwards.
float FlowAngleOf(const ATextRun& run, const TextStyle& style);

/// Where a run's matrix draws a point given relative to the run's origin: moved along the run's `flow` by the `shear`
/// for each unit that it lies above the run's base line, so that the glyphs lean within their line, and the line keeps
/// its direction however it is turned.
inline vec2f Slanted(const vec2f& point, float shear, const vec2f& flow) {
    return point + flow * (shear * Dot(point, Perpendicular(flow)));
}

/// The lines that a style draws along a run: underline, overline and strike-through, in that order of those it has.
/// Each lies at its height across the run's direction, from `start` to `end` along it, relative to the run's origin.
struct RunDecorations {
    float start = 0, end = 0;
    std::array<float, 3> heights{};
    int count = 0;
};

/// Along the run's width and, unless the run is turned, its ink too.
RunDecorations DecorationsOf(const ATextRunMetrics& metrics, const TextStyle& style, bool isTurned);

/// The ends of the lines that decorate a measured run, turned with it, relative to its origin and before the slant of
/// its matrix: line i runs from `ends[2i]` to `ends[2i + 1]`.
struct DecorationEnds {
    std::array<vec2f, 6> ends{};
    int count = 0;
};
DecorationEnds DecorationEndsOf(const ATextRun& run, const TextStyle& style);
/// Adds those lines to the run's ink, relative to its origin, where its matrix draws them: slanted with its glyphs.
void IncludeDecorations(const ATextRun& run, const TextStyle& style, _Box2& ink);

/// A factor of nought, or one that is infinite or not a number, leaves no glyph to draw. A negative one mirrors.
inline bool IsUsableWidthFactor(float factor) {
    return std::abs(factor) > epsilon && std::isfinite(factor);
}

} // namespace QEL::Text
