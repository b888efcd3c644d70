/*
 * Gives text tests a device, an engine on it and short ways to a style, its key and its glyphs;
 * keys come from the shared style cache, which the destructor drops with the other shared text
 * state.
 */
#pragma once

#include <qel/text/fonts/FontDeviceCache.h>
#include <qel/text/fonts/FontEngine.h>
#include <qel/text/styles/TextGlobalSetting.h>
#include <qel/text/styles/TextStyleCache.h>
#include <support/DeviceTest.h>

namespace QEL::Testing {

/// A font engine of the test's own, over empty style and device caches.
class FontEngineTest : public DeviceTest {
protected:
    // Without this, styles and settings of one test would carry over to the next in the same
    // process.
    ~FontEngineTest() override {
        Text::FontDeviceCache::Destroy();
        Text::TextStyleCache::Destroy();
        Text::TextGlobalSetting::Destroy();
    }

    static Text::TextStyle Sans(float height) {
        Text::TextStyle style;
        style.Typeface = L"Liberation Sans";
        style.Height = height;
        return style;
    }

    static Text::StyleKey KeyOf(const Text::TextStyle& style) { return Text::TextStyleCache::Instance().Key(style); }

    // One entry per wchar_t of `text`.
    std::vector<Text::GlyphIndex> GlyphsOf(Text::StyleKey key, std::wstring_view text) {
        std::vector<Text::GlyphIndex> glyphs(text.size());
        EXPECT_TRUE(mEngine.GetGlyphIndices(key, text, glyphs.data()));
        return glyphs;
    }

    Text::FontEngine mEngine{&Device()};
};

} // namespace QEL::Testing
