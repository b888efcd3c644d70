/*
 * Binds a set of parameter values to an effect and hands them over for drawing, through the
 * effect's clone when the context has another device. It also keeps the list of nested instances
 * that NestedInstanceFor fills and marks as current or outdated under the effect data lock.
 */
#include <qel/platform/devices/effects/EffectInstance.h>

#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/parameters/AParameterSet.h>

#include <algorithm>

namespace QEL::Devices {

EffectInstance::EffectInstance(ARenderEffect& effect) : mEffect(&effect), mValues(effect.DefaultValues()) {}

EffectInstance::EffectInstance(const EffectInstance& other)
    : Prototype(other),
      AAttachable(other),
      mEffect(other.mEffect),
      mValues(other.mValues),
      mName(other.mName),
      mTransparent(other.mTransparent),
      mInstanced(other.mInstanced) {}

EffectInstance::~EffectInstance() = default;

ARenderEffect* EffectInstance::GetContextEffect(const ADrawContext& context) const {
    AVirtualDevice* device = context.VirtualDevice();
    return device ? mEffect->ForDevice(*device) : mEffect.Get();
}

int EffectInstance::IndexOf(const UString* name) const {
    const AParameterSet& parameters = *mEffect->Parameters();
    const int index = parameters.IndexOfName(name);
    return index >= 0 ? index : parameters.IndexOfInternalName(name);
}

// Effects are compared by address, so instances of an effect and of its clone differ. Names are
// left out.
bool EffectInstance::ValueEquals(const EffectInstance& other) const {
    return this == &other ||
           (ClassName() == other.ClassName() && mEffect == other.mEffect && mTransparent == other.mTransparent &&
            mInstanced == other.mInstanced && mValues.ValueEquals(other.mValues));
}

bool EffectInstance::IsTransparent(const ADrawContext&, const vec4f* overrideColor) const {
    return mTransparent || (overrideColor && overrideColor->w < 1);
}

bool EffectInstance::InstancedFlag(bool instanced) {
    mInstanced = instanced;
    return true;
}

// A single value serves both axes: {3} gives (3, 3), while {2, 5} gives (2, 5).
vec2i EffectInstance::MarginSize(const vec2i&) const {
    const int index = IndexOf("MarginSize"_id);
    const std::vector<int> margin = mValues.AsIntArray(index);
    return margin.empty() ? vec2i() : vec2i(margin.front(), margin.back());
}

void EffectInstance::EffectData(std::unique_ptr<NestedEffectData> data) const {
    mEffectData = std::move(data);
}

NestedEffectData::Entry* NestedEffectData::Find(unsigned key) {
    const auto found = std::ranges::find(mEntries, key, &Entry::key);
    return found != mEntries.end() ? &*found : nullptr;
}

// Growing the vector may move the entries, so an Entry pointer or reference from before is no
// longer valid. The instances stay where they are, so threads may go on drawing with them.
NestedEffectData::Entry& NestedEffectData::Add(unsigned key, AutoPtr<EffectInstance> instance) {
    return mEntries.emplace_back(Entry{key, std::move(instance)});
}

// If key 1 takes a changed value, the changed marks are then cleared and key 0 could not tell what
// it missed. Outdating key 0 makes its next use copy every value.
void NestedEffectData::OutdateAllBut(const Entry& current) {
    for (Entry& entry : mEntries)
        if (&entry != &current) entry.isCurrent = false;
}

bool EffectInstance::Apply(ADrawContext& context) const {
    ARenderEffect* effect = GetContextEffect(context);
    if (!effect || !effect->Update(context, *this)) return false;

    // Within a pass the device was set up with the earlier values, so the pass is activated again.
    // Outside one, the next ActivatePass does this.
    if (effect->CurrentPass() != ARenderEffect::kNoPass) effect->ActivatePass(context, effect->CurrentPass());
    return true;
}

} // namespace QEL::Devices
