/*
 * Finds or opens the font device for a style in two steps: first the family of its face, then the
 * variant of size and angles within it. When a device refuses a style, the style it proposes
 * instead goes back as a key, and `CheckTextStyleValid` lets the global alternate settle on a
 * substitute. One mutex guards the maps and each family has its own, so opening a device for a
 * style does not hold up other faces.
 */
#include <qel/text/fonts/FontDeviceCache.h>

#include <qel/platform/fonts/freetype/FontCatalog.h>
#include <qel/text/styles/TextGlobalSetting.h>
#include <qel/text/styles/TextStyleCache.h>

#include <bit>

namespace QEL::Text {
namespace {

const FontDeviceSetting& Setting() {
    return TextGlobalSetting::Instance().FontDevices;
}

} // namespace

FontDeviceCache::FontDeviceKey::FontDeviceKey(const TextStyle& style, EFontDeviceKind deviceKind)
    : kind(deviceKind), typeface(style.Typeface) {
    // A stroke face is keyed by its name alone. The remaining fields keep equal defaults, so
    // styles that differ only in weight or slant meet in one family.
    if (kind == EFontDeviceKind::SHX) return;
    weight = style.Weight;
    italic = style.Italic;

    if (kind == EFontDeviceKind::FreeType) return;
    charSet = style.CharSet;
    family = style.Family;
}

FontDeviceCache::Variant FontDeviceCache::VariantOf(const TextStyle& style, EFontDeviceKind kind) {
    // Comparing bits instead of values means that 0.0 and -0.0 make two variants.
    const auto bits = [](float value) { return std::bit_cast<std::uint32_t>(value); };
    // The height is left out, so one stroke device serves a face at every height.
    if (kind == EFontDeviceKind::SHX) return {bits(style.ObliqueAngle), bits(style.WidthFactor), 0};

    // FreeType devices are kept for the exact height. For the other kinds the fraction is cut off:
    // 12.2 and 12.7 both become 12 and share a device.
    const float height = kind == EFontDeviceKind::FreeType ? style.Height : std::trunc(style.Height);
    return {bits(height), bits(style.Escapement), bits(style.Orientation)};
}

FontDeviceCache::FaceRequest FontDeviceCache::FaceRequestOf(const TextStyle& style) {
    return {style.Typeface, style.Weight, style.Italic, style.Pitch, style.Family, style.CharSet};
}

FontDeviceCache& FontDeviceCache::Instance() {
    // The cache object is never deleted. `Destroy` only empties it, so it can be filled again
    // afterwards.
    static auto* const sInstance = new FontDeviceCache;
    return *sInstance;
}

void FontDeviceCache::Destroy() {
    FontDeviceCache& cache = Instance();
    const std::lock_guard lock(cache.mMutex);
    cache.mProbeDevice.Reset();
    cache.mFamilies.clear();
    cache.mStandIns.clear();
    cache.mRefusedFaces.clear();
}

IFontDevice* FontDeviceCache::AcquireFontDevice(StyleKey key, StyleKey* validKey) {
    if (validKey) *validKey = key;
    const TextStyle* style = TextStyleCache::Instance().Find(key);
    if (!style) return nullptr;

    const EFontDeviceKind kind = style->IsSHX ? Setting().SHXDevice : Setting().TrueTypeDevice;
    const Variant variant = VariantOf(*style, kind);
    const bool isTrueType = kind == EFontDeviceKind::FreeType;
    const auto refuse = [&](const TextStyle& proposed) -> IFontDevice* {
        if (validKey) *validKey = TextStyleCache::Instance().Key(proposed);
        return nullptr;
    };
    if (isTrueType) {
        std::unique_lock lock(mMutex);
        if (const auto found = mStandIns.find(FaceRequestOf(*style)); found != mStandIns.end()) {
            TextStyle proposed = *style;
            proposed.Typeface = found->second;
            // The proposed name is copied by now, so the style cache can be entered without
            // holding this mutex.
            lock.unlock();
            return refuse(proposed);
        }
    }

    Family& family = [&]() -> Family& {
        const std::lock_guard lock(mMutex);
        // Makes an empty family on the first request for a face. Map entries do not move, so the
        // reference outlasts the lock.
        return mFamilies[{*style, kind}];
    }();

    // `mMutex` is free again before this lock is taken, and further down it is taken while this
    // one is held. Keep that order: taking a family's lock under `mMutex` could deadlock.
    const std::lock_guard lock(family.mutex);
    auto& devices = family.devices;
    if (const auto found = devices.find(variant); found != devices.end()) return found->second.Get();

    // Any open variant of the face will do as the model for a clone, since `SetTextStyle` then
    // gives the new device its own height and angles.
    const bool canClone = kind == EFontDeviceKind::FreeType && !devices.empty();
    const AutoPtr<IFontDevice> device = canClone ? devices.begin()->second->Clone() : CreateFontDevice(kind);
    if (!device) return nullptr;

    device->SetTextStyle(*style);
    // Only a device that accepted the style is kept. One that refused is let go on return, after
    // its own style has been read for the proposal.
    if (device->GetStatus()) return devices.emplace(variant, device).first->second.Get();

    // A face that is installed and was refused all the same could not be opened, which may pass (no file handle or
    // memory to spare): it is sought again next time.
    const auto installed = isTrueType ? FontCatalog::Match(*style) : std::nullopt;
    if (isTrueType && !(installed && installed->isRequested)) {
        const std::lock_guard lock(mMutex);
        mStandIns.emplace(FaceRequestOf(*style), device->GetTextStyle().Typeface);
    }
    return refuse(device->GetTextStyle());
}

IFontDevice* FontDeviceCache::Acquire(const TextStyle& style) {
    return Acquire(TextStyleCache::Instance().Key(style));
}

bool FontDeviceCache::CheckTextStyleValid(StyleKey key, StyleKey& validKey) {
    if (AcquireFontDevice(key, &validKey)) return true;

    TextStyleCache& styles = TextStyleCache::Instance();
    const TextStyle* requested = styles.Find(key);
    AFontAlternate* alternate = Setting().FontAlternate.Get();
    if (!requested || !alternate) return false;

    // `validKey` now names the device's proposal, or the requested style itself if there was none.
    TextStyle substitute = styles[validKey];
    TextFontType type = substitute.FontType();
    if (!(*alternate)(requested->FontType(), &requested->Typeface, type, &substitute.Typeface)) return false;

    // Set from the type as it stands after the alternate was asked, so that the flag agrees with
    // the chosen face.
    substitute.IsSHX = type == TextFontType::SHX;
    validKey = styles.Key(substitute);
    // The substitute must open as it is; no further one is sought. On failure `validKey` still
    // names it.
    return Acquire(validKey) != nullptr;
}

bool FontDeviceCache::IsFirstRefusalOf(const TextStyle& style) {
    const std::lock_guard lock(mMutex);
    // Asking also records the face: `second` is true only when the pair was not in the set yet.
    return mRefusedFaces.emplace(style.Typeface, style.IsSHX).second;
}

EAntialias FontDeviceCache::GetCompatibleAntialiasOption(EAntialias requested) {
    const std::lock_guard lock(mMutex);
    // If no device can be made, the next call tries again.
    if (!mProbeDevice) mProbeDevice = CreateFontDevice(Setting().TrueTypeDevice);
    return mProbeDevice ? mProbeDevice->CompatibleAntialiasOption(requested) : EAntialias::Plain;
}

} // namespace QEL::Text
