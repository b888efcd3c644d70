// Stroke-font files, through the font device as a style names them, drawn and measured both ways.
#include "../FuzzSupport.h"

#include <qel/platform/devices/system/FileHandler.h>
#include <qel/platform/devices/system/Sys.h>
#include <qel/platform/fonts/strokes/SHFontDevice.h>
#include <qel/platform/fonts/strokes/StrokeFont.h>

using namespace QEL;
using namespace QEL::Text;

namespace {

/// Counts what it is given, so that nothing is optimised away.
struct CountingPen : ASHDraw {
    // Each override adds to one counter whatever it is given, so the count grows over both
    // directions.
    void DrawVector(const vec3d&, const vec3d&) override { ++strokes; }
    void DrawCircle(const vec3d&, double, const vec3d&) override { ++strokes; }
    void DrawCircularArc(const vec3d&, const vec3d&, const vec3d&, double, double, double) override { ++strokes; }
    int strokes = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Fuzzing::StartLibrary();
    // A static initialiser runs once per process, so the search path is not added again for every
    // input.
    static const bool searched = [] {
        Devices::Sys::FileHandler().AddSearchPath(Fuzzing::ScratchPath("fonts/"));
        return true;
    }();
    (void)searched;
    const std::string_view bytes = Fuzzing::BytesOf(data, size);
    // The device is given only a name below, so the bytes have to be on disk before the style is
    // set.
    Fuzzing::WriteScratch("fonts/fuzz.qsf", bytes);

    int badLine = 0;
    const auto font = StrokeFont::Parse(bytes, badLine);
    // Two fixed characters keep the string from being empty when the parse yields no font. A font
    // that defines A makes it appear twice, and it is then drawn twice.
    std::wstring characters = L"?A";
    // The direct parse serves only to learn which characters have glyphs. The device is tried even
    // when it fails.
    if (font)
        for (const auto& [character, glyph] : font->glyphs)
            characters += character;

    const auto device = Make<SHFontDevice>();
    TextStyle style;
    style.Typeface = L"fuzz,fuzz";
    style.IsSHX = true;
    device->SetTextStyle(style);
    // A font that the device turns down is an ordinary outcome for arbitrary bytes, so the run
    // ends without an abort.
    if (!device->GetStatus()) return 0;

    FontMetrics metrics;
    device->GetFontMetrics(metrics);
    CountingPen pen;
    GlyphMetricsList cells;
    WideCharList codes;
    for (const bool vertical : {false, true}) {
        for (const wchar_t character : characters)
            device->DrawCharacter(character, vertical, pen);
        device->GetSHXGlyphMetrics(characters, cells, vertical);
    }
    device->ValidateCharacters(characters, codes);
    return 0;
}
