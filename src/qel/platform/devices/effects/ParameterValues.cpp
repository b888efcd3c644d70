/*
 * Numbers are kept in one packed word array and objects in a second array, while a layout that
 * copies share says where each parameter's value lies. The constructor builds the layout, writes
 * the defaults through the ordinary setters and then takes a snapshot of them. Later writes end in
 * Write for numbers or Object for references, and both finish in NoteChange, which keeps the set,
 * dirty and non-default marks in step. Typed getters and setters look their slot up with Find, so
 * a wrong index or kind stops there.
 */
#include <qel/platform/devices/effects/ParameterValues.h>

#include <qel/platform/devices/effects/EffectInstance.h>
#include <qel/platform/devices/parameters/AParameterSet.h>
#include <qel/platform/devices/textures/ASamplerState.h>
#include <qel/platform/devices/textures/TextureInstance.h>

#include <algorithm>
#include <cstring>

namespace QEL::Devices {
namespace {

/// Never changed once it is in a slot, so copies of the values may share it.
struct InstanceList : ARefCounted {
    // Strong references: an instance lives at least as long as a list that names it.
    std::vector<AutoPtr<EffectInstance>> mInstances;
};

// With either pointer null this is true only if both are, so an empty slot never equals a filled
// one.
bool SampleAlike(const TextureInstance* a, const TextureInstance* b) {
    return a && b ? a->ValueEquals(*b) : a == b;
}

} // namespace

// Object slots keep mComponents and mSize at 0, which HasValue and CopyValue rely on. A numeric
// size counts components over all elements: a float4 array of 3 gets 12, and a parameter of size 0
// counts as one element. The offset is left to the constructor.
ParameterValues::Slot ParameterValues::SlotFor(const AParameter& parameter) {
    const EParameterType type = AParameter::RealType(parameter.Type());
    if (parameter.IsTexture()) return {EKind::Texture};
    if (type == EParameterType::Sampler) return {EKind::Sampler};
    if (parameter.Type() == EParameterType::EffectInstanceArray) return {EKind::InstanceList};

    const uint32_t components = AParameter::ComponentCount(type);
    const EKind kind = components == 0                ? EKind::None
                       : type == EParameterType::Bool ? EKind::Bool
                       : AParameter::IsInteger(type)  ? EKind::Int
                                                      : EKind::Float;
    return {kind, components, components * std::max(parameter.Size(), 1u)};
}

ParameterValues::ParameterValues(const AParameterSet& parameters) : mMarks(parameters.Count()) {
    std::vector<Slot> layout;
    for (const AutoPtr<AParameter>& parameter : parameters) {
        Slot& slot = layout.emplace_back(SlotFor(*parameter));
        // Depends on the order of EKind: the object kinds come last, from Texture on.
        const bool holdsObject = slot.mKind >= EKind::Texture;
        // The offset is taken before the array grows. A float3 followed by a float4 gets offsets 0
        // and 3, and mWords ends with 7 words.
        slot.mOffset = static_cast<uint32_t>(holdsObject ? mObjects.size() : mWords.size());
        if (holdsObject) mObjects.emplace_back();
        mWords.resize(mWords.size() + slot.mSize);
    }
    mLayout = std::make_shared<const std::vector<Slot>>(std::move(layout));

    // A second loop, because Count and Find need the finished layout. While mDefaults is still
    // null, Write reports numbers as default, so their bits stay 0; a default object does raise
    // its bit.
    for (int index = 0; index < Count(); ++index)
        SetDefault(index, *parameters[index]);
    mDefaults = std::make_shared<const std::vector<uint32_t>>(mWords);
}

void ParameterValues::SetDefault(int index, const AParameter& parameter) {
    CopyValue(index, parameter);
    // CopyValue marks the slot as set, but a default is no setting. The dirty mark stays raised.
    mMarks[index].mSet = false;
}

bool ParameterValues::HasValue(int index) const {
    if (!Contains(index) || !mMarks[index].mSet) return false;
    const Slot& slot = (*mLayout)[index];
    // A slot without size holds an object, so the pointer decides. Slots of kind None never get
    // here, since no setter marks them.
    return slot.mSize > 0 || mObjects[slot.mOffset];
}

void ParameterValues::NoteChange(int index, bool nonDefault) {
    mMarks[index] = {true, true};
    mAnyDirty = true;
    // Slots from index 64 on still get their marks above, but no bit: shifting a 64-bit value by
    // 64 or more is undefined.
    if (index >= kMaskedSlots) return;

    const uint64_t bit = uint64_t{1} << index;
    mNonDefault = nonDefault ? mNonDefault | bit : mNonDefault & ~bit;
}

// Const only because the marks are mutable. It still writes, so it needs the same exclusive access
// as a setter. Whether a slot was set is kept.
void ParameterValues::ClearDirty() const {
    for (Marks& marks : mMarks)
        marks.mDirty = false;
    mAnyDirty = false;
}

// All or nothing: if more components are asked for than the slot has, the caller's value stays as
// it was.
void ParameterValues::ReadInto(int index, EKind kind, void* value, size_t components) const {
    const Slot* slot = Find(index, kind);
    if (slot && components <= slot->mSize) std::memcpy(value, Data(index), components * sizeof(uint32_t));
}

// T must be four bytes wide, since sizes are counted in words. A wrong index or kind gives an
// empty vector.
template <class T>
std::vector<T> ParameterValues::ReadAll(int index, EKind kind) const {
    const Slot* slot = Find(index, kind);
    std::vector<T> values(slot ? slot->mSize : 0);
    ReadInto(index, kind, values.data(), values.size());
    return values;
}

void ParameterValues::Write(int index, EKind kind, const void* values, size_t components, size_t width) {
    const Slot* slot = Find(index, kind);
    // An empty input leaves before any mark is raised. A given width must match exactly, so
    // AsFloat3 does not touch a float4 slot.
    if (!slot || components == 0 || (width != 0 && width != slot->mComponents)) return;

    const std::span words(mWords.data() + slot->mOffset, slot->mSize);
    // For a slot of 12 components, 20 given values are cut to 12, while 5 replace the first 5 and
    // leave the other 7.
    std::memcpy(words.data(), values, std::min(components, words.size()) * sizeof(uint32_t));
    // The whole slot is compared, not just the part written, and by bits: writing -0.0 over a
    // default of 0.0 counts as non-default. Writing the default back clears the bit.
    NoteChange(index,
               mDefaults && !std::ranges::equal(words, std::span(*mDefaults).subspan(slot->mOffset, slot->mSize)));
}

std::vector<bool> ParameterValues::AsBoolArray(int index) const {
    const std::vector<int> values = ReadAll<int>(index, EKind::Bool);
    return {values.begin(), values.end()};
}

std::vector<int> ParameterValues::AsIntArray(int index) const {
    return ReadAll<int>(index, EKind::Int);
}

std::vector<float> ParameterValues::AsFloatArray(int index) const {
    return ReadAll<float>(index, EKind::Float);
}

void ParameterValues::AsBool(int index, bool value) {
    const int32_t word = value;
    Write(index, EKind::Bool, &word, 1);
}

void ParameterValues::AsBoolArray(int index, std::span<const bool> values) {
    // Widened to a word each, because Write copies raw 32-bit words.
    const std::vector<int32_t> words(values.begin(), values.end());
    Write(index, EKind::Bool, words.data(), words.size());
}

void ParameterValues::AsFloatArray(int index, std::span<const float> values) {
    Write(index, EKind::Float, values.data(), values.size());
}

ARefCounted* ParameterValues::Object(int index, EKind kind) const {
    const Slot* slot = Find(index, kind);
    return slot ? mObjects[slot->mOffset].Get() : nullptr;
}

void ParameterValues::Object(int index, EKind kind, ARefCounted* object) {
    const Slot* slot = Find(index, kind);
    if (!slot) return;
    AutoPtr<ARefCounted>& held = mObjects[slot->mOffset];
    // Must run before `held` is replaced: filling an empty slot adds 1, swapping objects adds 0
    // and clearing takes 1 away.
    mHeldObjects += int(object != nullptr) - int(bool(held));
    held = object;
    NoteChange(index, object != nullptr);
}

TextureInstance* ParameterValues::AsTexture(int index) const {
    // The cast holds because Find has matched the kind, and only AsTexture stores into slots of
    // that kind.
    return static_cast<TextureInstance*>(Object(index, EKind::Texture));
}

void ParameterValues::AsTexture(int index, TextureInstance* texture) {
    Object(index, EKind::Texture, texture);
}

ASamplerState* ParameterValues::AsSampler(int index) const {
    return static_cast<ASamplerState*>(Object(index, EKind::Sampler));
}

void ParameterValues::AsSampler(int index, ASamplerState* sampler) {
    Object(index, EKind::Sampler, sampler);
}

int ParameterValues::EffectInstanceCount(int index) const {
    const auto* list = static_cast<const InstanceList*>(Object(index, EKind::InstanceList));
    return list ? static_cast<int>(list->mInstances.size()) : 0;
}

EffectInstance* ParameterValues::AsEffectInstance(int index, int position) const {
    // A wrong index or kind is covered too, since the count is then 0.
    if (position < 0 || position >= EffectInstanceCount(index)) return nullptr;
    return static_cast<const InstanceList*>(Object(index, EKind::InstanceList))->mInstances[position].Get();
}

void ParameterValues::AddEffectInstance(int index, EffectInstance* instance) {
    if (!instance) return;

    const auto* old = static_cast<const InstanceList*>(Object(index, EKind::InstanceList));
    // The old list may be shared with copies of these values, so it is never appended to. A new
    // list takes its entries plus the new one, and only this object's slot changes.
    const AutoPtr<InstanceList> list = old ? Make<InstanceList>(*old) : Make<InstanceList>();
    list->mInstances.emplace_back(instance);
    Object(index, EKind::InstanceList, list.Get());
}

bool ParameterValues::CopyValue(int index, const AParameter& source) {
    const Slot offered = SlotFor(source);
    const Slot* slot = Find(index, offered.mKind);
    // Only the width must match, not the element count: an array of 2 float4 copied into a slot of
    // 3 replaces the first two and leaves the third.
    if (!slot || slot->mComponents != offered.mComponents) return false;

    switch (slot->mKind) {
    case EKind::None: return false;
    case EKind::Bool:
    case EKind::Int: Write(index, slot->mKind, source.AsIntArray().data(), source.AsIntArray().size()); break;
    case EKind::Float: AsFloatArray(index, source.AsFloatArray()); break;
    case EKind::Texture: AsTexture(index, source.AsObject<TextureInstance>()); break;
    case EKind::Sampler: AsSampler(index, source.AsObject<ASamplerState>()); break;
    case EKind::InstanceList:
        // AddEffectInstance appends, so the slot is emptied first. A source without instances
        // leaves it null.
        Object(index, EKind::InstanceList, nullptr);
        for (unsigned i = 0; i < source.ObjectCount(); ++i)
            AddEffectInstance(index, source.AsObject<EffectInstance>(i));
        break;
    }
    return true;
}

// Layouts are compared by pointer, so only values that share one through copying can be equal; two
// built separately from the same parameters are not. Numbers are compared by bits, samplers and
// instances by identity, and the marks take no part.
bool ParameterValues::ValueEquals(const ParameterValues& other) const {
    if (mLayout != other.mLayout || mWords != other.mWords) return false;

    for (int index = 0; index < Count(); ++index) {
        if (!SampleAlike(AsTexture(index), other.AsTexture(index)) || AsSampler(index) != other.AsSampler(index) ||
            EffectInstanceCount(index) != other.EffectInstanceCount(index))
            return false;
        for (int position = 0; position < EffectInstanceCount(index); ++position)
            if (AsEffectInstance(index, position) != other.AsEffectInstance(index, position)) return false;
    }
    return true;
}

} // namespace QEL::Devices
