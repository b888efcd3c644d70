#pragma once

#include <qel/platform/fonts/FontMetrics.h>
#include <qel/platform/fonts/TextStyle.h>

#include <span>

namespace QEL::Text {

struct TTRawGlyph;

/// Indexes `gFontDeviceName`. The library has no device of the first kind; a host may give the class factory one.
enum class EFontDeviceKind : std::uint32_t { GDI = 0, FreeType = 1, SHX = 2 };
inline constexpr const char* gFontDeviceName[] = {"GDIFontDevice", "FreeTypeFontDevice", "SHFontDevice"};

/// Reads the font of one style. Made by `Sys::CreateFontDevice`; a clone shares the open font. Once it has its style,
/// any number of threads may ask it.
class IFontDevice : public Identified<IFontDevice, ARefCounted, "IFontDevice"> {
public:
    virtual void SetTextStyle(const TextStyle& style) = 0;
    /// The style that is served; after a refusal, a stand-in that could be.
    virtual const TextStyle& GetTextStyle() const = 0;
    /// False when the style is refused. Every question about the font then fails.
    virtual bool GetStatus() const = 0;

    virtual bool GetFontMetrics(FontMetrics& metrics) const = 0;
    /// The nearest option that the device can give. Needs no style.
    virtual EAntialias CompatibleAntialiasOption(EAntialias requested) const = 0;
};

/// `Sys::CreateFontDevice` for the kind's name; null for a kind that has none.
AutoPtr<IFontDevice> CreateFontDevice(EFontDeviceKind kind);

/// An installed face.
struct FontBasicInfo {
    TextString Typeface;
    TextString StyleName; ///< Such as "Bold Italic".
    int Weight = TextStyle::kNormalWeight;
    bool Italic = false;
    EFontPitch Pitch = EFontPitch::Variable;
};
using FontBasicInfoList = std::vector<FontBasicInfo>;

/// One glyph as pixels: rows from the top, without gaps.
struct RasterizedGlyph {
    int width = 0;
    int height = 0;
    int left = 0; ///< The first column, from the pen.
    int top = 0;  ///< The top edge, above the pen.
    std::vector<std::uint8_t> pixels;
};

/// Serves outline fonts. The style's height is pixels per em, and glyphs are turned by its `Escapement`; width factor
/// and slant are left to the caller.
class ATTFontDevice : public Identified<ATTFontDevice, IFontDevice, "ATTFontDevice"> {
public:
    /// The em square, in design units.
    virtual bool GetFullGlyphSize(int& size) const = 0;
    /// One index for each character; `kMissingGlyph` for those that the face lacks.
    virtual bool GetGlyphIndices(std::wstring_view characters, GlyphIndex* indices) const = 0;
    virtual bool GetGlyphMetrics(GlyphIndex glyph, GlyphMetrics& metrics) const = 0;
    /// A glyph without ink has no pixels.
    virtual bool GetGlyphBitmap(GlyphIndex glyph, EAntialias option, RasterizedGlyph& bitmap) const = 0;
    /// `metrics` may be null.
    virtual bool GetRawGlyph(GlyphIndex glyph, GlyphMetrics* metrics, TTRawGlyph& outline) const = 0;

    /// Append the installed faces that can write a character set, optionally of one family only; or all of them.
    /// They need no style.
    virtual bool EnumFonts(ECharSet charSet, const TextString* typeface, FontBasicInfoList& fonts) const = 0;
    virtual bool EnumAllFonts(FontBasicInfoList& fonts) const = 0;
};

/// Receives the strokes of a character, in cell units.
class ASHDraw {
public:
    virtual ~ASHDraw() = default;

    virtual void DrawVector(const vec3d& from, const vec3d& to) = 0;
    virtual void DrawCircle(const vec3d& center, double radius, const vec3d& normal) = 0;
    /// The angles are radians about the normal, from the direction of `startPoint`.
    virtual void DrawCircularArc(const vec3d& center, const vec3d& startPoint, const vec3d& normal, double radius,
                                 double startAngle, double endAngle) = 0;
};

/// Serves stroke fonts, in cell units whatever the style's height, width factor and angles.
class ASHFontDevice : public Identified<ASHFontDevice, IFontDevice, "ASHFontDevice"> {
public:
    /// A cell unit, which is the height of a capital, as a part of the style's height.
    static constexpr float kCellUnit = 0.75f;

    /// Code 0 stands for the font's default character, which may have no strokes.
    virtual bool DrawCharacter(wchar_t code, bool vertical, ASHDraw& sink) const = 0;
    /// Makes `codes` the code of each character, 0 for those that the font lacks. True when it lacks none.
    virtual bool ValidateCharacters(std::wstring_view characters, WideCharList& codes) const = 0;
    /// Makes `cells` one record for each code. In vertical flow `AdvanceY` is negative.
    virtual bool GetSHXGlyphMetrics(std::span<const wchar_t> codes, GlyphMetricsList& cells, bool vertical) const = 0;
};

} // namespace QEL::Text
