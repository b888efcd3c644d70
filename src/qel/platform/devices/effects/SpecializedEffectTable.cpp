/*
 * Builds the variants of one effect text on demand and keeps them by key. A lookup compiles a
 * missing key, which turns its bits into macros, gets the effect through the device's cache and
 * notes where the wanted semantics are.
 */
#include <qel/platform/devices/effects/SpecializedEffectTable.h>

#include <qel/platform/devices/device/AVirtualDevice.h>
#include <qel/platform/devices/effects/EffectCache.h>

namespace QEL::Devices {

SpecializedEffectTable::SpecializedEffectTable(AVirtualDevice& device, std::string_view text,
                                               std::vector<std::string> macros, std::vector<const UString*> semantics)
    : mDevice(device), mText(text), mMacros(std::move(macros)), mSemantics(std::move(semantics)) {}

const SpecializedEffectTable::Entry* SpecializedEffectTable::operator[](unsigned key) {
    auto found = mEntries.find(key);
    // A failure is stored too, as an entry without an effect, so a bad key is compiled once and
    // then found as null.
    if (found == mEntries.end()) found = mEntries.emplace(key, Compile(key)).first;
    return found->second.mEffect ? &found->second : nullptr;
}

SpecializedEffectTable::Entry SpecializedEffectTable::Compile(unsigned key) const {
    std::vector<ShaderMacro> macros;
    unsigned bits = key;
    for (const std::string& name : mMacros) {
        // Bit 0 goes with the first macro: with three macros, key 5 defines the first and the
        // third.
        if (bits & 1) macros.push_back({name, {}});
        bits >>= 1;
    }

    // Through the cache, so that the tables of an effect's clones compile nothing again.
    const auto effect = InterfaceCast<ShaderEffect>(mDevice.Effects().AcquireFromText(mText, nullptr, macros));
    if (!effect) return {key};

    Entry entry{key, effect->ForDevice(mDevice)};
    for (const UString* semantic : mSemantics)
        entry.mSemanticIndices.push_back(effect->IndexOfSemantic(semantic));
    return entry;
}

} // namespace QEL::Devices
