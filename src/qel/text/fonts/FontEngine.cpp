/*
 * Answers questions about fonts and glyphs, either from a cache or straight from the font device.
 * Each cache sits behind its own mutex, so a request for metrics does not wait for one that fills
 * the atlas. Requests with spans have their lengths checked first, and a mismatch is answered with
 * false before a cache is touched. Full glyph sizes, raw outlines and stroke fonts bypass these
 * caches.
 */
#include <qel/text/fonts/FontEngine.h>

#include <qel/platform/devices/device/AVirtualDevice.h>
#include <qel/text/fonts/FontDeviceCache.h>
#include <qel/text/fonts/atlas/GlyphTextureCache.h>
#include <qel/text/fonts/caches/GlyphGeometryCache.h>
#include <qel/text/fonts/caches/MetricsCaches.h>

#include <algorithm>

namespace QEL::Text {
namespace {

template <class Cache>
class Guarded {
public:
    template <class... Arguments>
    bool Acquire(Arguments&&... arguments) {
        // Held until the outputs are written, so a crawl cannot free entries in the middle of a
        // request.
        const std::lock_guard lock(mMutex);
        // The arguments are passed on as lvalues, so the cache writes directly into the caller's
        // outputs.
        return mCache.Acquire(arguments...);
    }

    void FreeCrawl(float fraction) {
        const std::lock_guard lock(mMutex);
        mCache.FreeCrawl(fraction);
    }

private:
    Threads::Mutex mMutex;
    Cache mCache;
};

const ASHFontDevice* StrokeDevice(StyleKey key) {
    return InterfaceCast<ASHFontDevice>(FontDeviceCache::Instance().Acquire(key));
}

} // namespace

/// The glyph caches ask for font metrics while they are locked; that cache asks the engine nothing.
struct FontEngine::Caches {
    Guarded<FontMetricsCache> fontMetrics;
    Guarded<GlyphIndexCache> indices;
    Guarded<GlyphMetricsCache> glyphMetrics;
    Guarded<GlyphTextureCache> textures;
    Guarded<GlyphGeometryCache> geometry;
};

FontEngine::FontEngine(Devices::AVirtualDevice* device) : mDevice(device), mCaches(std::make_unique<Caches>()) {}

// Defined here because the unique pointer can delete `Caches` only where that type is complete.
FontEngine::~FontEngine() = default;

bool FontEngine::AcquireGlyphFullSize(StyleKey key, int& size) {
    const ATTFontDevice* device = TrueTypeDevice(key);
    return device && device->GetFullGlyphSize(size);
}

bool FontEngine::Acquire(StyleKey key, FontMetrics& metrics) {
    return mCaches->fontMetrics.Acquire(key, metrics);
}

bool FontEngine::Acquire(StyleKey key, GlyphIndices glyphs, std::span<GlyphMetrics> metrics) {
    // Fewer metrics than glyphs are allowed, more are not, since entry i needs a glyph i: 3
    // metrics for 5 glyphs pass, 6 are refused.
    return metrics.size() <= glyphs.size() && mCaches->glyphMetrics.Acquire(*this, key, glyphs, metrics);
}

bool FontEngine::Acquire(StyleKey key, EAntialias option, GlyphIndices glyphs, std::span<GlyphMetrics> metrics,
                         std::span<GlyphInfoTexture> textures) {
    // The device is tested first, as it is dereferenced for the cache below. Each texture entry
    // needs both a glyph and a metrics entry, so the shorter of those two spans sets the limit.
    return mDevice && textures.size() <= std::min(glyphs.size(), metrics.size()) &&
           mCaches->textures.Acquire(*this, *mDevice, key, option, glyphs, metrics, textures);
}

bool FontEngine::AcquireTTRawGlyph(StyleKey key, GlyphIndex glyph, TTRawGlyph& outline) {
    const ATTFontDevice* device = TrueTypeDevice(key);
    return device && device->GetRawGlyph(glyph, nullptr, outline);
}

bool FontEngine::Acquire(StyleKey key, GlyphIndices glyphs, std::span<GlyphMetrics> metrics,
                         std::span<GlyphInfoGeometry> geometries) {
    return geometries.size() <= std::min(glyphs.size(), metrics.size()) &&
           mCaches->geometry.Acquire(*this, key, glyphs, metrics, geometries);
}

bool FontEngine::Acquire(StyleKey key, GlyphIndices glyphs, std::span<GlyphMetrics> metrics,
                         TTGlyphOutlineList<float>& outlines) {
    // The test runs the other way here: an outline is appended for every glyph, so the metrics
    // must cover them all.
    return glyphs.size() <= metrics.size() && mCaches->geometry.Acquire(*this, key, glyphs, metrics, outlines);
}

bool FontEngine::GetGlyphIndices(StyleKey key, std::wstring_view text, GlyphIndex* indices) {
    // The bare pointer carries no length, so the caller must provide room for `text.size()`
    // indices.
    return mCaches->indices.Acquire(key, text, indices);
}

bool FontEngine::Acquire(StyleKey key, const WideCharList& codes, int count, GlyphMetricsList& cells, bool vertical) {
    const ASHFontDevice* device = StrokeDevice(key);
    // `first` requires a count from 0 to the size of the list, so others are turned away
    // beforehand. `std::ssize` keeps the comparison signed.
    if (!device || count < 0 || count > std::ssize(codes)) return false;
    return device->GetSHXGlyphMetrics(std::span(codes).first(count), cells, vertical);
}

bool FontEngine::SHXCharacterValidation(StyleKey key, std::wstring_view text, WideCharList& codes, bool& allValid) {
    const ASHFontDevice* device = StrokeDevice(key);
    // Without a device `allValid` keeps its old value. The result tells only whether there was a
    // device, not whether the characters were valid.
    if (device) allValid = device->ValidateCharacters(text, codes);
    return device != nullptr;
}

void FontEngine::FreeCrawl(float percent) {
    // The cache takes a fraction: 25 percent becomes 0.25.
    mCaches->geometry.FreeCrawl(percent / 100);
}

} // namespace QEL::Text
