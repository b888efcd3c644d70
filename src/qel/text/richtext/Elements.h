#pragma once

// The state that a parser fills and a sink reads. Elements belong to one parse on one thread. Of a style or a
// transform, the description is all that is in force, and the deltas are what was set since the last run of the same
// group.

#include <qel/text/richtext/PlacementParticles.h>
#include <qel/text/richtext/StyleParticles.h>

#include <optional>
#include <span>
#include <vector>

namespace RichText::ZOKA {

/// How deeply a run is nested in groups.
class StructureElement {
public:
    int Depth() const { return mDepth; }
    /// Null for the outermost.
    const StructureElement* Outer() const { return mOuter; }
    void SetOuter(const StructureElement* outer);

    ZOKA::Shape Shape() const { return mShape; }
    void SetShape(ZOKA::Shape shape) { mShape = shape; }
    bool Continuous() const { return mContinuous; }
    void SetContinuous(bool continuous) { mContinuous = continuous; }

private:
    const StructureElement* mOuter = nullptr;
    int mDepth = 0;
    ZOKA::Shape mShape{};
    bool mContinuous = true;
};

/// At most one particle of each type, in the order in which the types were first added.
class StyleDescriptionElement {
public:
    std::span<const StyleParticle> Description() const { return mDescription; }
    /// Null when there is none.
    const StyleParticle* DescriptionParticle(StyleParticleType type) const;

    template <class Particle>
    std::optional<typename Particle::ValueType> Find() const {
        const StyleParticle* const particle = DescriptionParticle(Particle::kType);
        return particle ? std::optional(particle->As<Particle>()) : std::nullopt;
    }

    /// `Replaced` when it overwrites a particle of its type, which keeps its place and its address.
    Status AddToDescription(const StyleParticle& particle);
    /// `NotPresent` when there is none.
    Status RemoveFromDescription(StyleParticleType type);

private:
    std::vector<StyleParticle> mDescription;
};

class StyleChangeElement : public StyleDescriptionElement {
public:
    /// In the order of setting, possibly several of one type.
    std::span<const StyleParticle> Deltas() const { return mDeltas; }
    /// The n-th of that type, counted from 1; null when there are fewer.
    const StyleParticle* GetDeltaParticle(StyleParticleType type, int n = 1) const;

    /// Adds to the description too.
    Status AddDelta(const StyleParticle& particle);
    /// Drops the deltas.
    void Reset() { mDeltas.clear(); }

    /// Takes on what is in force outside.
    void Push(const StyleDescriptionElement& outer);
    /// Makes `outer` announce again those of its values that were overridden here.
    void Pop(StyleChangeElement& outer) const;

private:
    std::vector<StyleParticle> mDeltas;
};

class TransformElement {
public:
    std::span<const TransformParticle> Description() const { return mDescription; }
    std::span<const TransformParticle> Deltas() const { return mDeltas; }

    /// The types of the particles that change anything. `product`, if given, gets their product in their order.
    TransformParticleType AsMatrix(Matrix* product) const;

    // Each of these also adds the particle to the deltas.

    void AddTransform(const TransformParticle& particle);
    /// Overwrites the first of its type, or is appended.
    void ReplaceTransform(const TransformParticle& particle);
    /// Given an identity, this says that a transform is back to normal.
    void RemoveSameTypeTransform(const TransformParticle& particle);
    void RemoveIdenticalTransform(const TransformParticle& particle);

    /// Drops the deltas.
    void Reset() { mDeltas.clear(); }
    /// Takes on what is in force outside, as deltas too.
    void Push(const TransformElement& outer);

private:
    std::vector<TransformParticle> mDescription;
    std::vector<TransformParticle> mDeltas;
};

/// What a run's location operations mean. `Normal` is cleared when most others are set, but not all.
enum class LocationSemantics : std::uint32_t {
    None = 0,
    Normal = 0x1,
    ParagraphBreak = 0x2,
    LineBreak = 0x4,
    ColumnBreak = 0x4000,

    // Stacked text. Its last marks fall to the run that follows it, which may also be a break.
    TableStart = 0x10,
    TableEnd = 0x20,
    Row = 0x40,
    Cell = 0x80,
    UpperPart = 0x100,
    AfterUpperPart = 0x200,
    LowerPart = 0x400,
    AfterLowerPart = 0x800,
    StackStart = 0x1000,
    StackEnd = 0x2000,
};
QEL_FLAGS(LocationSemantics);

/// The breaks and moves that come with a run.
class LocationElement {
public:
    LocationSemantics Semantics() const { return mSemantics; }
    void SetSemantics(LocationSemantics semantics) { mSemantics = semantics; }

    std::span<const LocationParticle> Operations() const { return mOperations; }
    void AddOperation(const LocationParticle& particle) { mOperations.push_back(particle); }

    void Reset();

private:
    LocationSemantics mSemantics = LocationSemantics::Normal;
    std::vector<LocationParticle> mOperations;
};

/// Why and where a parse was given up.
class AbandonmentElement {
public:
    AbandonmentElement(Status reason, StRange markup, StRange position);

    Status Reason() const { return mReason; }
    StRange Markup() const { return mMarkup; }
    /// The line or lines that hold the position; empty when that is not in the markup.
    StRange Context() const { return mContext; }
    /// The offending text. A run that the sink refused may be a special character, which lies outside the markup.
    StRange Position() const { return mPosition; }

private:
    Status mReason;
    StRange mMarkup, mContext, mPosition;
};

/// One piece of text with all that applies to it. A parser keeps one for each open group and refills it for each run; a
/// sink may look at it only during the call, and may write absolute values back into its style's description.
class TextRunElement {
public:
    /// The outermost run, which starts from the ambient style.
    explicit TextRunElement(const StyleDescriptionElement& ambientStyle) { mStyle.Push(ambientStyle); }
    /// The run of a group inside `outer`, which has just been sent and outlives this one.
    explicit TextRunElement(TextRunElement* outer);
    TextRunElement(const TextRunElement&) = delete;
    TextRunElement& operator=(const TextRunElement&) = delete;

    /// Leaves the group: the outer run announces the style values that are in force again. Transforms it does not.
    void Pop();

    const StructureElement& Structure() const { return mStructure; }
    StyleChangeElement& Style() { return mStyle; }
    TransformElement& Transform() { return mTransform; }
    LocationElement& Location() { return mLocation; }

    StRange Contents() const { return mContents; }
    /// Whether the contents lie in a buffer that lasts only for the sink's call.
    bool IsLiteral() const { return mIsLiteral; }
    void SetContents(StRange contents, bool isLiteral = false);

    /// Makes ready for the next run: only the descriptions stay.
    void Reset();

private:
    TextRunElement* mOuter = nullptr;
    StructureElement mStructure;
    StyleChangeElement mStyle;
    TransformElement mTransform;
    LocationElement mLocation;
    StRange mContents;
    bool mIsLiteral = false;
};

// The names under which sinks know the elements.
using IStructure = StructureElement;
using IStyleDescription = StyleDescriptionElement;
using IStyleChange = StyleChangeElement;
using ITransform = TransformElement;
using ILocation = LocationElement;
using IAbandonment = AbandonmentElement;
using ITextRun = TextRunElement;

} // namespace RichText::ZOKA
