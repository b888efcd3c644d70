#pragma once

// What the glyph caches share: their keys, their maps, and how they reach a face.

#include <qel/platform/fonts/IFontDevice.h>
#include <qel/text/fonts/IFontEngine.h>

#include <sparsehash/dense_hash_map>

#include <cstdint>
#include <limits>
#include <optional>

namespace QEL::Text {

/// One face at one size and angle. Styles that differ in colour, spacing or decorations have equal keys.
struct GlyphMetricsCacheKey {
    static GlyphMetricsCacheKey Of(const TextStyle& style);
    bool operator==(const GlyphMetricsCacheKey&) const = default;

    KString typeface;
    int size = 0; ///< The height, rounded; never the least int.
    bool bold = false;
    bool italic = false;
    int escapement = 0; ///< Both in whole tenths of a degree.
    int orientation = 0;
    /// The height's bits: heights that round alike are measured and rasterized each at its own, as a fixed-size style
    /// is drawn and laid out.
    std::uint32_t heightBits = 0;
};

/// One way of drawing the glyphs of a face.
struct GlyphTextureKey {
    static GlyphTextureKey Of(const TextStyle& style) { return {GlyphMetricsCacheKey::Of(style), !style.FixedSize}; }
    bool operator==(const GlyphTextureKey&) const = default;

    GlyphMetricsCacheKey font; ///< For an atlas, with the size at which it rasterizes.
    bool scaled = false;
    int levelCount = 0;
};

namespace SimpleHash {

/// Answers 0 to 2147483646.
template <class Key>
struct hash_compare {
    std::size_t operator()(const Key& key) const;
};

/// The two keys that a map keeps for itself. The composite ones have a size that no style gives.
template <class Key>
Key MarkerKey(bool deleted) {
    constexpr int kNoSize = std::numeric_limits<int>::min();
    if constexpr (std::is_same_v<Key, GlyphMetricsCacheKey>)
        return {deleted ? L"deleted glyph metrics cache key" : L"empty glyph metrics cache key", kNoSize};
    else if constexpr (std::is_same_v<Key, GlyphTextureKey>)
        return {{deleted ? L"deleted font glyph key" : L"empty font glyph key", kNoSize}};
    else
        return deleted ? 0xFFFFFFFF : 0xFFFFFFFE;
}

template <class Key, class Value>
class dense_hash_map : public google::dense_hash_map<Key, Value, hash_compare<Key>, std::equal_to<Key>,
                                                     google::libc_allocator_with_realloc<std::pair<const Key, Value>>> {
public:
    dense_hash_map() {
        this->set_empty_key(MarkerKey<Key>(false));
        this->set_deleted_key(MarkerKey<Key>(true));
    }

    /// Null when absent; good until the next insertion.
    Value* Find(const Key& key) {
        const auto found = this->find(key);
        return found != this->end() ? &found->second : nullptr;
    }
};

} // namespace SimpleHash

/// Borrowed from the font device cache; null unless the key names a TrueType style that can be served.
const ATTFontDevice* TrueTypeDevice(StyleKey key);

/// The style of a key, if it is a TrueType style.
const TextStyle* TrueTypeStyle(StyleKey key);

/// What the tables of the glyph caches draw on.
struct GlyphSource {
    /// Nothing when the style has no device or no font metrics.
    static std::optional<GlyphSource> Open(IFontEngine& engine, StyleKey key);

    /// The glyph that is drawn for an index: for `kMissingGlyph`, that of the default character.
    GlyphIndex Resolve(GlyphIndex glyph) const { return glyph == kMissingGlyph ? defaultGlyph : glyph; }

    const ATTFontDevice* device = nullptr;
    GlyphIndex defaultGlyph = 0;
};

} // namespace QEL::Text
