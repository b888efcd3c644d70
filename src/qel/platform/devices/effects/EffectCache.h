#pragma once

#include <qel/platform/devices/effects/EffectInstance.h>
#include <qel/platform/devices/effects/ShaderMacro.h>
#include <qel/platform/devices/effects/stock/StockEffectNames.h>

#include <mutex>
#include <span>
#include <string_view>
#include <unordered_map>

namespace QEL::Devices {

class AFragment;

/// The effects of one device, which its clones share. They stay until they are removed or the device goes. An effect
/// that cannot be read or compiled is reported through Sys::Error and answers null; a stock effect does not wait for
/// its compile, which its first draw reports instead (MakeStockEffect). Thread-safe.
class EffectCache {
public:
    explicit EffectCache(AVirtualDevice* device);
    ~EffectCache();

    /// The effect of that name, or the stock effect, made at first use. Null, silently, for any other name. A file
    /// that was loaded with a technique or macros does not answer to its bare path.
    AutoPtr<ARenderEffect> Acquire(const UString* name);

    /// Loads a file, found by the file handler or among the embedded effects. No technique means the first. The effect
    /// is named "path", "path|technique" or "path|technique|A=1|B", one for each variant.
    AutoPtr<ARenderEffect> Acquire(const UString* path, const UString* technique, std::span<const ShaderMacro> macros);

    /// Compiles a text, or answers the effect that already has the name. Without a name, equal texts and macros share
    /// one unnamed effect.
    AutoPtr<ARenderEffect> AcquireFromText(std::string_view text, const UString* name = nullptr,
                                           std::span<const ShaderMacro> macros = {});

    /// The effect of that name, generated from a shade fragment if there is none yet.
    AutoPtr<ARenderEffect> Acquire(AFragment* fragment, const UString* name);

    /// Keeps an effect under its name. False if it has none, or the name is taken.
    bool Add(ARenderEffect* effect);
    bool Remove(const UString* name);

    /// Instances that their users share by name.
    AutoPtr<EffectInstance> FindInstance(const UString* name) const;
    bool AddInstance(EffectInstance* instance);

    AVirtualDevice& VirtualDevice() const { return mDevice; }

private:
    AutoPtr<ARenderEffect> Find(const UString* name) const;
    AutoPtr<ARenderEffect> Keep(AutoPtr<ARenderEffect> effect, const UString* name);

    AVirtualDevice& mDevice;
    mutable std::recursive_mutex mMutex;
    std::unordered_map<const UString*, AutoPtr<ARenderEffect>> mEffects;
    std::unordered_map<std::string, AutoPtr<ARenderEffect>> mUnnamedEffects;
    std::unordered_map<const UString*, AutoPtr<EffectInstance>> mInstances;
};

/// The named or stock effect of the device's cache; no device means the first there is.
AutoPtr<ARenderEffect> AcquireEffect(AVirtualDevice* device, const UString* name);

/// A new instance of a named or stock effect; null if there is no such effect or its instances are no `T`.
template <class T = EffectInstance>
AutoPtr<T> NewEffectInstance(AVirtualDevice* device, const UString* name) {
    const AutoPtr<ARenderEffect> effect = AcquireEffect(device, name);
    return effect ? InterfaceCast<T>(effect->NewInstance()) : nullptr;
}

} // namespace QEL::Devices
