#include <qel/platform/fonts/freetype/FreeTypeFontDevice.h>

#include <qel/platform/devices/system/Sys.h>
#include <qel/platform/fonts/freetype/FontCatalog.h>
#include <qel/platform/fonts/freetype/RawGlyphBuilder.h>

#include <freetype/freetype.h>
#include <freetype/ftlcdfil.h>
#include <freetype/ftoutln.h>
#include <freetype/tttables.h>
#include <freetype/tttags.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <vector>

namespace QEL::Text {
namespace {

/// FreeType counts pixels in 64ths, and matrix entries in 65536ths.
constexpr int kSubpixelBits = 6;
constexpr float kPixel = 1 << kSubpixelBits;
constexpr float kMatrixUnit = 1 << 16;

/// Beyond this, metrics would leave the range of an int.
constexpr float kMaxHeight = 1e6f;

constexpr wchar_t kReplacementCharacter = 0xFFFD;
/// Symbol fonts keep their 256 characters here.
constexpr FT_ULong kSymbolBase = 0xF000;

// As parts of the em.
constexpr float kSyntheticBoldness = 1.0f / 32;
constexpr float kSyntheticSlant = 0.2f;
constexpr float kCubicTolerance = 1.0f / 4096;
constexpr float kGlyphGap = 1.0f / 8;
constexpr float kTrackingUnit = 1.0f / 2;

/// Exact at the quarter turns, where a stray fraction would cost a bitmap another column.
vec2f DirectionOf(float degrees) {
    const double radians = std::fmod(degrees, 360.0) * kPi<double> / 180;
    const auto exact = [](double value) { return std::abs(value) < 1e-9 ? 0 : static_cast<float>(value); };
    return {exact(std::cos(radians)), exact(std::sin(radians))};
}

void Transform(FT_Outline& outline, const vec2f& xAxis, const vec2f& yAxis) {
    const auto fixed = [](float value) { return std::lround(value * kMatrixUnit); };
    const FT_Matrix matrix{fixed(xAxis.x), fixed(yAxis.x), fixed(xAxis.y), fixed(yAxis.y)};
    FT_Outline_Transform(&outline, &matrix);
}

/// Reads an outline in design units. They are shifted up first, so that implied midpoints keep their halves.
bool Decompose(FT_Outline& outline, float scale, RawGlyphBuilder& builder) {
    using Point = const FT_Vector*;
    struct Reader {
        static const Reader& Of(void* user) { return *static_cast<Reader*>(user); }
        vec2f operator()(Point point) const { return vec2f(point->x, point->y) * scale; }

        RawGlyphBuilder& builder;
        float scale;
    };
    const FT_Outline_Funcs steps{
        .move_to =
            [](Point to, void* user) {
                const Reader& read = Reader::Of(user);
                read.builder.MoveTo(read(to));
                return 0;
            },
        .line_to =
            [](Point to, void* user) {
                const Reader& read = Reader::Of(user);
                read.builder.LineTo(read(to));
                return 0;
            },
        .conic_to =
            [](Point control, Point to, void* user) {
                const Reader& read = Reader::Of(user);
                read.builder.QuadraticTo(read(control), read(to));
                return 0;
            },
        .cubic_to =
            [](Point first, Point second, Point to, void* user) {
                const Reader& read = Reader::Of(user);
                read.builder.CubicTo(read(first), read(second), read(to));
                return 0;
            },
        .shift = kSubpixelBits,
        .delta = 0,
    };

    Reader reader{builder, scale / kPixel};
    if (FT_Outline_Decompose(&outline, &steps, &reader)) return false;

    // Not FT_Outline_Reverse, which can leave a contour starting at a cubic control point.
    if (FT_Outline_Get_Orientation(&outline) == FT_ORIENTATION_POSTSCRIPT) builder.Reverse();
    return true;
}

RasterizedGlyph CopyBitmap(const FT_GlyphSlotRec& slot) {
    const FT_Bitmap& source = slot.bitmap;
    const bool isSubpixel = source.pixel_mode == FT_PIXEL_MODE_LCD;

    RasterizedGlyph glyph{
        int(isSubpixel ? source.width / 3 : source.width), int(source.rows), slot.bitmap_left, slot.bitmap_top, {}};
    for (int y = 0; y < glyph.height; ++y) {
        const std::uint8_t* row = source.buffer + std::ptrdiff_t(y) * source.pitch;
        for (int x = 0; x < glyph.width; ++x) {
            if (isSubpixel) {
                const std::uint8_t* rgb = row + 3 * x;
                glyph.pixels.insert(glyph.pixels.end(), {rgb[2], rgb[1], rgb[0], std::max({rgb[0], rgb[1], rgb[2]})});
            } else if (source.pixel_mode == FT_PIXEL_MODE_MONO) {
                glyph.pixels.push_back(row[x / 8] & (0x80 >> x % 8) ? 0xFF : 0);
            } else {
                glyph.pixels.push_back(row[x]);
            }
        }
    }
    return glyph;
}

/// A font file whose download broke off still opens: FreeType drops the tables that it cuts, and a face without its
/// glyph table draws every glyph empty.
bool HasOutlines(FT_Face face) {
    if (!FT_IS_SFNT(face)) return true;
    return std::ranges::any_of(std::array{TTAG_glyf, TTAG_CFF, TTAG_CFF2}, [face](FT_ULong tag) {
        FT_ULong length = 0;
        return FT_Load_Sfnt_Table(face, tag, 0, nullptr, &length) == 0 && length > 0;
    });
}

/// Whether the first glyphs that the face maps load, and one of them with ink. A glyph table whose bytes are spoiled
/// opens all the same, and then fails nearly every glyph; a face whose glyphs load but are all blank is taken as it is.
bool LoadsItsGlyphs(FT_Face face) {
    constexpr int kMostFailures = 16;
    constexpr int kMostCharacters = 256;
    FT_UInt glyph = 0;
    int failures = 0;
    FT_ULong code = FT_Get_First_Char(face, &glyph);
    for (int character = 0; glyph != 0 && character < kMostCharacters && failures < kMostFailures; ++character) {
        if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP) ||
            face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) {
            ++failures;
        } else if (face->glyph->outline.n_points > 0) {
            return true;
        }
        code = FT_Get_Next_Char(face, code, &glyph);
    }
    return failures == 0;
}

_Box2 InkOf(const TTRawGlyph& glyph) {
    return glyph.box.IsEmpty() ? _Box2(0, 0, 0, 0) : glyph.box;
}

} // namespace

/// An open font file, with a FreeType library of its own so that faces never wait for each other. Whoever uses it
/// holds `mutex`.
class FreeTypeFontDevice::Face {
public:
    Face(const FontCatalog::InstalledFace& installed, const TextStyle& style) {
        if (FT_Init_FreeType(&mLibrary) || FT_New_Face(mLibrary, installed.path.c_str(), installed.index, &mFace))
            return;

        FT_Library_SetLcdFilter(mLibrary, FT_LCD_FILTER_DEFAULT);
        mIsSymbol = !mFace->charmap && FT_Select_Charmap(mFace, FT_ENCODING_MS_SYMBOL) == 0;
        // The flags are those of a variable font's default instance, whatever its named instance weighs.
        const bool isBold = (mFace->style_flags & FT_STYLE_FLAG_BOLD) || installed.weight >= TextStyle::kBoldWeight;
        const bool isItalic = (mFace->style_flags & FT_STYLE_FLAG_ITALIC) || installed.italic;
        mEmbolden = style.IsBold() && !isBold;
        mSlant = style.Italic && !isItalic;
    }
    Face(const Face&) = delete;
    Face& operator=(const Face&) = delete;
    ~Face() { FT_Done_FreeType(mLibrary); }

    bool IsOpen() const { return mFace && FT_IS_SCALABLE(mFace) && mFace->units_per_EM > 0; }
    /// Whether it opened but can draw no glyph, which no later try will mend.
    bool IsDamaged() const { return IsOpen() && (!HasOutlines(mFace) || !LoadsItsGlyphs(mFace)); }
    FT_Face Get() const { return mFace; }
    float Em() const { return mFace->units_per_EM; }

    /// A glyph that cannot be read, as in a glyph table spoiled in part, is missing: another face may write it.
    GlyphIndex IndexOf(wchar_t character) {
        const auto code = static_cast<std::uint32_t>(character); // NOLINT(bugprone-signed-char-misuse): a code point
        FT_UInt index = FT_Get_Char_Index(mFace, code);
        if (index == 0 && mIsSymbol) index = FT_Get_Char_Index(mFace, kSymbolBase + code);
        return index > 0 && index < kMissingGlyph && Reads(index) ? index : kMissingGlyph;
    }

    /// The glyph as an outline with `em` units to the em; null on failure.
    FT_GlyphSlot Load(GlyphIndex glyph, FT_Int32 flags, float em) {
        const FT_GlyphSlot slot = mFace->glyph;
        if (FT_Load_Glyph(mFace, glyph, flags | FT_LOAD_NO_BITMAP) || slot->format != FT_GLYPH_FORMAT_OUTLINE)
            return nullptr;

        if (mEmbolden) {
            const FT_Pos strength = std::lround(em * kSyntheticBoldness);
            FT_Outline_EmboldenXY(&slot->outline, strength, 0);
            if (slot->metrics.horiAdvance > 0) slot->metrics.horiAdvance += strength;
        }
        if (mSlant) Transform(slot->outline, {1, 0}, {kSyntheticSlant, 1});
        return slot;
    }

    /// In design units: as the font declares it, or else as its H shows it.
    float CapHeight() {
        const auto* table = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(mFace, FT_SFNT_OS2));
        if (table && table->version >= 2 && table->sCapHeight > 0) return table->sCapHeight;

        const FT_GlyphSlot capital = Load(IndexOf(L'H'), FT_LOAD_NO_SCALE, Em());
        return capital && capital->metrics.horiBearingY > 0 ? capital->metrics.horiBearingY : Ascent();
    }

    // In design units: as the font declares them, or else as the box of all its glyphs, for a face whose declared
    // ascent is not above its descent and would set its lines above their tops.
    float Ascent() const { return HasLineMetrics() ? mFace->ascender : std::max<FT_Pos>(mFace->bbox.yMax, 0); }
    float Descent() const { return HasLineMetrics() ? mFace->descender : std::min<FT_Pos>(mFace->bbox.yMin, 0); }

    std::mutex mutex;

private:
    enum class EReads : std::uint8_t { Untried, Yes, No };

    /// Tried once for each glyph.
    bool Reads(FT_UInt glyph) {
        if (mReads.empty()) mReads.assign(std::size_t(std::max<FT_Long>(mFace->num_glyphs, 0)), EReads::Untried);
        if (glyph >= mReads.size()) return false;

        EReads& reads = mReads[glyph];
        if (reads == EReads::Untried) {
            const bool loads = FT_Load_Glyph(mFace, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP) == 0 &&
                               mFace->glyph->format == FT_GLYPH_FORMAT_OUTLINE;
            reads = loads ? EReads::Yes : EReads::No;
        }
        return reads == EReads::Yes;
    }

    bool HasLineMetrics() const { return mFace->ascender > 0 && mFace->descender <= 0; }

    FT_Library mLibrary = nullptr;
    FT_Face mFace = nullptr;
    /// Whether each glyph can be read, as `Reads` found it.
    std::vector<EReads> mReads;
    bool mIsSymbol = false;
    bool mEmbolden = false;
    bool mSlant = false;
};

void FreeTypeFontDevice::SetTextStyle(const TextStyle& style) {
    const bool keepsFace =
        mFace && style.Typeface == mStyle.Typeface && style.Weight == mStyle.Weight && style.Italic == mStyle.Italic;
    mStyle = style;
    if (keepsFace) return;

    mFace.reset();
    // The faces that the system proposes for the name, in its order, until one serves.
    std::vector<FontCatalog::InstalledFace> passedOver;
    auto installed = FontCatalog::Match(mStyle);
    for (; installed && installed->isRequested; installed = FontCatalog::Match(mStyle, passedOver)) {
        auto face = std::make_shared<Face>(*installed, mStyle);
        const bool isDamaged = face->IsDamaged();
        if (face->IsOpen() && !isDamaged) {
            mFace = std::move(face);
            return;
        }
        if (FontCatalog::IsFirstFailureOf(*installed))
            Devices::Sys::Warning(L"The font file cannot be read.", FromUTF8(installed->path));
        if (isDamaged) FontCatalog::Refuse(*installed);
        passedOver.push_back(*std::move(installed));
    }
    if (!passedOver.empty()) {
        mStyle.Typeface.clear();
        installed = FontCatalog::StandIn(mStyle);
    }
    if (installed) mStyle.Typeface = installed->family;
}

bool FreeTypeFontDevice::CanMeasure() const {
    return mFace && mStyle.Height >= 0 && mStyle.Height <= kMaxHeight && std::isfinite(mStyle.Escapement);
}

bool FreeTypeFontDevice::GetFontMetrics(FontMetrics& metrics) const {
    if (!CanMeasure()) return false;

    const std::lock_guard lock(mFace->mutex);
    const float em = mFace->Em();
    const auto pixels = [&](float units) { return static_cast<int>(std::lround(units * mStyle.Height / em)); };
    metrics = {
        .ScaleHeight = pixels(em),
        .ReferenceHeight = pixels(em),
        .CapHeight = pixels(mFace->CapHeight()),
        .Ascent = pixels(mFace->Ascent()),
        .Descent = pixels(mFace->Descent()),
        .GlyphGap = pixels(em * kGlyphGap),
        .TrackingUnit = pixels(em * kTrackingUnit),
        .VerticalCellWidth = pixels(em),
        .DefaultChar = kReplacementCharacter,
    };
    return true;
}

EAntialias FreeTypeFontDevice::CompatibleAntialiasOption(EAntialias requested) const {
    return std::clamp(requested, EAntialias::Plain, EAntialias::Subpixel);
}

bool FreeTypeFontDevice::GetFullGlyphSize(int& size) const {
    if (mFace) size = mFace->Get()->units_per_EM;
    return mFace != nullptr;
}

bool FreeTypeFontDevice::GetGlyphIndices(std::wstring_view characters, GlyphIndex* indices) const {
    if (!mFace) return false;

    const std::lock_guard lock(mFace->mutex);
    std::ranges::transform(characters, indices, [this](wchar_t character) { return mFace->IndexOf(character); });
    return true;
}

bool FreeTypeFontDevice::GetGlyphMetrics(GlyphIndex glyph, GlyphMetrics& metrics) const {
    TTRawGlyph outline;
    return GetRawGlyph(glyph, &metrics, outline);
}

bool FreeTypeFontDevice::GetRawGlyph(GlyphIndex glyph, GlyphMetrics* metrics, TTRawGlyph& outline) const {
    if (!CanMeasure()) return false;

    const std::lock_guard lock(mFace->mutex);
    const float scale = mStyle.Height / mFace->Em();
    const FT_GlyphSlot slot = mFace->Load(glyph, FT_LOAD_NO_SCALE, mFace->Em());
    RawGlyphBuilder builder(mStyle.Height * kCubicTolerance);
    if (!slot || !Decompose(slot->outline, scale, builder)) return false;

    outline = builder.Finish();
    const _Box2 upright = InkOf(outline);
    const vec2f direction = DirectionOf(mStyle.Escapement);
    TurnGlyph(outline, direction);
    if (!metrics) return true;

    const _Box2 ink = InkOf(outline);
    const float advance = slot->metrics.horiAdvance * scale;
    *metrics = {
        .BlackBoxWidth = ink.Width(),
        .BlackBoxHeight = ink.Height(),
        .OriginX = ink.mMin.x,
        .OriginY = ink.mMax.y,
        .AdvanceX = advance * direction.x,
        .AdvanceY = advance * direction.y,
        .BearingBefore = upright.mMin.x,
        .InkLength = upright.Width(),
        .BearingAfter = advance - upright.mMax.x,
    };
    return true;
}

bool FreeTypeFontDevice::GetGlyphBitmap(GlyphIndex glyph, EAntialias option, RasterizedGlyph& bitmap) const {
    if (!CanMeasure()) return false;

    const std::lock_guard lock(mFace->mutex);
    const float em = mStyle.Height * kPixel;
    if (FT_Set_Char_Size(mFace->Get(), 0, std::lround(em), 0, 0)) return false;

    const bool isPlain = option == EAntialias::Plain;
    const FT_GlyphSlot slot = mFace->Load(glyph, isPlain ? FT_LOAD_TARGET_MONO : FT_LOAD_NO_HINTING, em);
    if (!slot) return false;

    bitmap = {};
    if (slot->outline.n_points == 0) return true;

    const vec2f direction = DirectionOf(mStyle.Escapement);
    Transform(slot->outline, direction, Perpendicular(direction));
    const FT_Render_Mode smooth = option == EAntialias::Subpixel ? FT_RENDER_MODE_LCD : FT_RENDER_MODE_NORMAL;
    if (FT_Render_Glyph(slot, isPlain ? FT_RENDER_MODE_MONO : smooth)) return false;

    bitmap = CopyBitmap(*slot);
    return true;
}

bool FreeTypeFontDevice::EnumFonts(ECharSet charSet, const TextString* typeface, FontBasicInfoList& fonts) const {
    FontCatalog::List(charSet, typeface, fonts);
    return true;
}

bool FreeTypeFontDevice::EnumAllFonts(FontBasicInfoList& fonts) const {
    return EnumFonts(ECharSet::Default, nullptr, fonts);
}

} // namespace QEL::Text
