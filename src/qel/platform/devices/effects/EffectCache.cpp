/*
 * Finds a device's effects by name and makes the missing ones from stock, a file or a text.
 * Lookup, compile and storing happen under one lock, so threads that ask for the same effect at
 * once get one object, and the others wait for its compile. Names are compared by address, so a
 * name must be interned to be found.
 */
#include <qel/platform/devices/effects/EffectCache.h>

#include <qel/platform/devices/device/AVirtualDevice.h>
#include <qel/platform/devices/effects/ShaderEffect.h>
#include <qel/platform/devices/effects/stock/StockEffects.h>
#include <qel/platform/devices/system/FileHandler.h>
#include <qel/platform/devices/system/Sys.h>

namespace QEL::Devices {
namespace {

std::string MacroSuffix(std::span<const ShaderMacro> macros) {
    std::string suffix;
    for (const ShaderMacro& macro : macros)
        suffix += '|' + macro.mName + (macro.mDefinition.empty() ? "" : '=' + macro.mDefinition);
    return suffix;
}

// An empty technique keeps its place between the bars, as in "path||A=1", so that a macro is not
// taken for a technique. The order of the macros counts: A, B and B, A are two variants.
const UString* VariantName(const UString* path, const UString* technique, std::span<const ShaderMacro> macros) {
    if (TextOf(technique).empty() && macros.empty()) return path;
    return InternA(ToUTF8(path) + '|' + ToUTF8(technique) + MacroSuffix(macros));
}

} // namespace

EffectCache::EffectCache(AVirtualDevice* device) : mDevice(*device) {}

EffectCache::~EffectCache() = default;

AutoPtr<ARenderEffect> EffectCache::Find(const UString* name) const {
    const auto found = mEffects.find(name);
    return found == mEffects.end() ? nullptr : found->second;
}

// Null is not stored, so a failed effect is tried again at the next request. An effect already
// under this name is replaced.
AutoPtr<ARenderEffect> EffectCache::Keep(AutoPtr<ARenderEffect> effect, const UString* name) {
    if (!effect) return nullptr;
    effect->Name(name);
    return mEffects[name] = std::move(effect);
}

AutoPtr<ARenderEffect> EffectCache::Acquire(const UString* name) {
    const std::lock_guard lock(mMutex);
    if (AutoPtr<ARenderEffect> known = Find(name)) return known;
    return Keep(MakeStockEffect(mDevice, name), name);
}

AutoPtr<ARenderEffect> EffectCache::Acquire(const UString* path, const UString* technique,
                                            std::span<const ShaderMacro> macros) {
    const UString* name = VariantName(path, technique, macros);
    const std::lock_guard lock(mMutex);
    // Takes the mutex a second time, which is why it is recursive. This also looks among the stock
    // effects, so a bare path that equals a stock name answers the stock effect.
    if (AutoPtr<ARenderEffect> known = Acquire(name)) return known;

    const KString file = Sys::FileHandler().Find(TextOf(path), EFileKind::Effect);
    const std::optional<std::string> text = FileHandler::Read(file);
    if (!text) {
        Sys::Error(L"Cannot find the effect file.", TextOf(path));
        return nullptr;
    }

    const auto effect = Make<ShaderEffect>(mDevice);
    return effect->Load(*text, ToUTF8(file), macros, ToUTF8(technique)) ? Keep(effect, name) : nullptr;
}

AutoPtr<ARenderEffect> EffectCache::AcquireFromText(std::string_view text, const UString* name,
                                                    std::span<const ShaderMacro> macros) {
    // The zero character keeps text and macros apart: without it, the text "a|B" and the text "a"
    // with macro B would share a key. It also makes the key of an unnamed text never empty, so a
    // named call, whose key is empty, finds nothing among the unnamed effects.
    const std::string key = name ? std::string() : std::string(text) + '\0' + MacroSuffix(macros);
    const std::lock_guard lock(mMutex);
    if (AutoPtr<ARenderEffect> known = Find(name)) return known;
    if (const auto known = mUnnamedEffects.find(key); known != mUnnamedEffects.end()) return known->second;

    const auto effect = Make<ShaderEffect>(mDevice);
    if (!effect->Load(text, name ? ToUTF8(name) : "<text>", macros)) return nullptr;
    return name ? Keep(effect, name) : (mUnnamedEffects[key] = effect);
}

bool EffectCache::Add(ARenderEffect* effect) {
    const std::lock_guard lock(mMutex);
    return effect && effect->Name() && mEffects.emplace(effect->Name(), effect).second;
}

// Drops only the cache's reference, so whoever holds the effect can go on using it. Unnamed
// effects cannot be removed this way.
bool EffectCache::Remove(const UString* name) {
    const std::lock_guard lock(mMutex);
    return mEffects.erase(name) > 0;
}

AutoPtr<EffectInstance> EffectCache::FindInstance(const UString* name) const {
    const std::lock_guard lock(mMutex);
    const auto found = mInstances.find(name);
    return found == mInstances.end() ? nullptr : found->second;
}

// An instance without a name of its own goes under its effect's name, so a second such instance of
// the same effect is refused.
bool EffectCache::AddInstance(EffectInstance* instance) {
    const std::lock_guard lock(mMutex);
    return instance && instance->Name() && mInstances.emplace(instance->Name(), instance).second;
}

EffectCache& AVirtualDevice::Effects() const {
    return Cache<EffectCache>();
}

AutoPtr<ARenderEffect> AcquireEffect(AVirtualDevice* device, const UString* name) {
    if (!device) device = Sys::DefaultDevice();
    return device ? device->Effects().Acquire(name) : nullptr;
}

} // namespace QEL::Devices
