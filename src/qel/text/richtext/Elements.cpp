/*
 * Keeps the state of nested runs during a parse. Adding a style delta or changing a transform
 * appends to the deltas and then updates the description, so a sink can read both what changed and
 * what is in force. Entering a group copies the outer descriptions inward; leaving it compares
 * styles and makes the outer run announce again what the group had overridden. Between runs
 * `Reset` empties deltas, location and contents but leaves the descriptions alone.
 */
#include <qel/text/richtext/Elements.h>

#include <algorithm>

namespace RichText::ZOKA {

namespace {

template <class List, class Type>
auto FindType(List& particles, Type type) {
    return std::ranges::find_if(particles, [type](const auto& particle) { return particle.Type() == type; });
}

/// True when the particle took the place of another.
template <class Particle>
bool ReplaceOrAppend(std::vector<Particle>& particles, const Particle& particle) {
    const auto present = FindType(particles, particle.Type());
    if (present == particles.end()) {
        particles.push_back(particle);
        return false;
    }
    *present = particle;
    return true;
}

/// False for the end of the list.
template <class Particle>
bool EraseAt(std::vector<Particle>& particles, typename std::vector<Particle>::iterator place) {
    if (place == particles.end()) return false;
    particles.erase(place);
    return true;
}

StRange LinesAround(StRange markup, StRange position) {
    // `std::less` orders pointers into unrelated buffers too, which plain `<` does not promise;
    // the position may lie outside the markup.
    const std::less<> before;
    const wchar_t* const end = markup.data() + markup.size();
    if (!position.data() || before(position.data(), markup.data()) || before(end, position.data())) return {};

    const std::size_t first = std::size_t(position.data() - markup.data());
    const std::size_t last = first + std::max<std::size_t>(position.size(), 1) - 1;
    const std::size_t start = markup.rfind(L'\n', first) + 1; // No newline gives npos, and so the very start.
    const std::size_t stop = std::min(markup.find(L'\n', last), markup.size());
    // In "ab\ncd\nef" a position on "c" gives start 3 and stop 5, hence "cd". On the newline at 2,
    // start is 3 and stop is 2; the maximum then makes the range empty instead of letting the
    // length wrap.
    return markup.substr(start, std::max(start, stop) - start);
}

} // namespace

void StructureElement::SetOuter(const StructureElement* outer) {
    mOuter = outer;
    mDepth = outer ? outer->mDepth + 1 : 0;
}

const StyleParticle* StyleDescriptionElement::DescriptionParticle(StyleParticleType type) const {
    const auto particle = FindType(mDescription, type);
    return particle == mDescription.end() ? nullptr : &*particle;
}

Status StyleDescriptionElement::AddToDescription(const StyleParticle& particle) {
    return ReplaceOrAppend(mDescription, particle) ? Status::Replaced : Status::Ok;
}

Status StyleDescriptionElement::RemoveFromDescription(StyleParticleType type) {
    return EraseAt(mDescription, FindType(mDescription, type)) ? Status::Ok : Status::NotPresent;
}

const StyleParticle* StyleChangeElement::GetDeltaParticle(StyleParticleType type, int n) const {
    for (const StyleParticle& particle : mDeltas) {
        // With n = 2 the first match only lowers n to 1, and the second is returned. Zero or less
        // acts as 1.
        if (particle.Type() == type && n-- <= 1) return &particle;
    }
    return nullptr;
}

Status StyleChangeElement::AddDelta(const StyleParticle& particle) {
    mDeltas.push_back(particle);
    // Reads the stored copy, since `particle` may refer into `mDeltas` and the append may have
    // moved it.
    return AddToDescription(mDeltas.back());
}

void StyleChangeElement::Push(const StyleDescriptionElement& outer) {
    // Goes to the description alone, so inherited values do not count as changes of the inner run.
    for (const StyleParticle& particle : outer.Description())
        AddToDescription(particle);
}

void StyleChangeElement::Pop(StyleChangeElement& outer) const {
    for (const StyleParticle& particle : Description()) {
        const StyleParticle* const outside = outer.DescriptionParticle(particle.Type());
        // If the group changed a value from 1 to 2, the outer 1 becomes a delta again. The outer
        // description already has the type, so it is overwritten in place and `outside` stays
        // valid. Types that the outer run lacks are skipped.
        if (outside && *outside != particle) outer.AddDelta(*outside);
    }
}

TransformParticleType TransformElement::AsMatrix(Matrix* product) const {
    TransformParticleType types = TransformParticleType::None;
    Matrix matrix;
    for (const TransformParticle& particle : mDescription) {
        if (particle.IsIdentity()) continue;
        // Particles A then B give A * B. With nothing but identities the result is `None` and a
        // default-made matrix.
        matrix = matrix * particle.AsMatrix();
        types |= particle.Type();
    }
    if (product) *product = matrix;
    return types;
}

void TransformElement::AddTransform(const TransformParticle& particle) {
    mDeltas.push_back(particle);
    mDescription.push_back(mDeltas.back());
}

void TransformElement::ReplaceTransform(const TransformParticle& particle) {
    mDeltas.push_back(particle);
    ReplaceOrAppend(mDescription, mDeltas.back());
}

void TransformElement::RemoveSameTypeTransform(const TransformParticle& particle) {
    mDeltas.push_back(particle);
    EraseAt(mDescription, FindType(mDescription, mDeltas.back().Type()));
}

void TransformElement::RemoveIdenticalTransform(const TransformParticle& particle) {
    mDeltas.push_back(particle);
    EraseAt(mDescription, std::ranges::find(mDescription, mDeltas.back()));
}

void TransformElement::Push(const TransformElement& outer) {
    for (const TransformParticle& particle : outer.mDescription)
        AddTransform(particle);
}

void LocationElement::Reset() {
    mSemantics = LocationSemantics::Normal;
    mOperations.clear();
}

AbandonmentElement::AbandonmentElement(Status reason, StRange markup, StRange position)
    : mReason(reason), mMarkup(markup), mContext(LinesAround(markup, position)), mPosition(position) {}

TextRunElement::TextRunElement(TextRunElement* outer) : mOuter(outer) {
    mStructure.SetOuter(&outer->mStructure);
    mStyle.Push(outer->mStyle);
    mTransform.Push(outer->mTransform);
}

void TextRunElement::Pop() {
    if (mOuter) mStyle.Pop(mOuter->mStyle);
}

void TextRunElement::SetContents(StRange contents, bool isLiteral) {
    mContents = contents;
    mIsLiteral = isLiteral;
}

void TextRunElement::Reset() {
    mLocation.Reset();
    mStyle.Reset();
    mTransform.Reset();
    // The default argument clears the literal flag as well.
    SetContents({});
}

} // namespace RichText::ZOKA
