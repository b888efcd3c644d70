/*
 * Builds and hashes the keys by which the glyph caches find a font, and opens the device and
 * default glyph behind a style. Keys compare all their fields while the hash leaves some out, such
 * as the angles, so distinct keys may share a hash and equality decides.
 */
#include <qel/text/fonts/caches/GlyphKeys.h>

#include <qel/text/fonts/FontDeviceCache.h>
#include <qel/text/styles/TextStyleCache.h>

#include <algorithm>
#include <bit>

namespace QEL::Text {
namespace {

constexpr std::uint32_t kSalt = 0xDEADBEEF;

/// Truncates any float, also a huge one or a NaN.
int ToInt(float value) {
    // Far from the least int, which the marker keys of the maps use as their size. NaN is tested
    // apart, as clamping would pass it on to an undefined cast.
    constexpr float kLimit = 1e9f;
    return std::isnan(value) ? 0 : static_cast<int>(std::clamp(value, -kLimit, kLimit));
}

/// One step of the minimal standard random number generator.
std::size_t Scatter(std::uint32_t value) {
    constexpr std::uint64_t kMultiplier = 16807;
    constexpr std::uint32_t kModulus = 0x7FFFFFFF;
    // The product needs up to 46 bits, hence the 64-bit multiplier. 1 and 0x80000001 both give
    // 16807, as the top bit is masked off.
    return kMultiplier * (value & kModulus) % kModulus;
}

/// FNV-1 over whole characters.
std::uint32_t NameHash(const KString& name) {
    constexpr std::uint32_t kPrime = 16777619;
    std::uint32_t hash = 0x811C9DC5;
    for (const wchar_t character : name)
        hash = hash * kPrime ^ static_cast<std::uint32_t>(character);
    return hash;
}

std::uint32_t FaceBits(const GlyphMetricsCacheKey& key) {
    return key.bold * 2u | key.italic;
}

} // namespace

GlyphMetricsCacheKey GlyphMetricsCacheKey::Of(const TextStyle& style) {
    return {style.Typeface,
            ToInt(std::round(style.Height)),
            style.IsBold(),
            style.Italic,
            ToInt(style.Escapement * 10),
            ToInt(style.Orientation * 10),
            std::bit_cast<std::uint32_t>(style.Height)};
}

template <class Key>
std::size_t SimpleHash::hash_compare<Key>::operator()(const Key& key) const {
    if constexpr (std::is_same_v<Key, GlyphMetricsCacheKey>)
        return Scatter(FaceBits(key) + (key.size ^ kSalt) + NameHash(key.typeface));
    else if constexpr (std::is_same_v<Key, GlyphTextureKey>)
        return Scatter(FaceBits(key.font) * key.font.size + (key.levelCount ^ kSalt) + NameHash(key.font.typeface));
    else
        return Scatter(key ^ kSalt);
}

// The operator's body is in this file, so a key type used elsewhere needs an instantiation here to
// link.
template struct SimpleHash::hash_compare<unsigned>;
template struct SimpleHash::hash_compare<GlyphMetricsCacheKey>;
template struct SimpleHash::hash_compare<GlyphTextureKey>;

const ATTFontDevice* TrueTypeDevice(StyleKey key) {
    return InterfaceCast<ATTFontDevice>(FontDeviceCache::Instance().Acquire(key));
}

const TextStyle* TrueTypeStyle(StyleKey key) {
    const TextStyle* style = TextStyleCache::Instance().Find(key);
    return style && !style->IsSHX ? style : nullptr;
}

std::optional<GlyphSource> GlyphSource::Open(IFontEngine& engine, StyleKey key) {
    const ATTFontDevice* device = TrueTypeDevice(key);
    FontMetrics metrics;
    if (!device || !engine.Acquire(key, metrics)) return std::nullopt;

    // Preset because the call's result is not looked at: if no glyph is written, index 0 is used.
    GlyphIndex glyph = kMissingGlyph;
    device->GetGlyphIndices({&metrics.DefaultChar, 1}, &glyph);
    return GlyphSource{device, glyph == kMissingGlyph ? GlyphIndex(0) : glyph};
}

} // namespace QEL::Text
