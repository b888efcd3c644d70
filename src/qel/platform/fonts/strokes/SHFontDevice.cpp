#include <qel/platform/fonts/strokes/SHFontDevice.h>

#include <qel/platform/devices/system/FileHandler.h>
#include <qel/platform/devices/system/Sys.h>
#include <qel/platform/fonts/codepages/XqCodePage.h>
#include <qel/platform/fonts/freetype/FontCatalog.h>
#include <qel/platform/fonts/strokes/StrokeFont.h>
#include <qel/platform/objects/strings/Format.h>
#include <qel/platform/objects/support/Containers.h>

#include <functional>
#include <map>
#include <mutex>

namespace QEL::Text {
namespace {

using Devices::Sys;

constexpr wchar_t kDefaultChar = L'?';
constexpr double kFontUnitsPerCell = 1000;

/// The damaged fonts met so far, by path, with a hash of what each held then. A text opens a device for each of its
/// runs, and one that stays damaged is neither parsed nor reported again until it changes.
class DamagedFonts {
public:
    bool IsKnown(const KString& path, std::size_t contents) {
        const std::lock_guard lock(mMutex);
        const auto found = mFonts.find(path);
        return found != mFonts.end() && found->second == contents;
    }
    void Add(const KString& path, std::size_t contents) {
        const std::lock_guard lock(mMutex);
        mFonts.insert_or_assign(path, contents);
    }

private:
    std::mutex mMutex;
    std::map<KString, std::size_t> mFonts;
};

DamagedFonts& Damaged() {
    static DamagedFonts sFonts;
    return sFonts;
}

/// Whatever extension a document gives the name, the file has ours.
std::shared_ptr<const StrokeFont> LoadFont(std::wstring_view name) {
    const PathParts parts = SplitPath(UnPad(name));
    const KString file = KString(parts.folder).append(parts.stem).append(StrokeFont::kExtension);
    const KString path = Sys::FileHandler().Find(file, {});
    if (parts.stem.empty() || path.empty()) return nullptr;

    const std::string text = Devices::FileHandler::Read(path).value_or("");
    const std::size_t contents = std::hash<std::string>{}(text);
    if (Damaged().IsKnown(path, contents)) return nullptr;

    int badLine = 0;
    auto font = StrokeFont::Parse(text, badLine);
    if (font) return std::make_shared<StrokeFont>(std::move(*font));

    Damaged().Add(path, contents);
    Sys::Warning(L"The stroke font is damaged.", Format(L"%s:%d", path, badLine));
    return nullptr;
}

/// Hands strokes to a sink, moved by an offset.
struct Pen {
    static constexpr vec3d kNormal{0, 0, 1};

    vec3d Place(const vec2d& point) const { return {point + offset, 0}; }

    void operator()(const StrokeLine& line) const { sink.DrawVector(Place(line.from), Place(line.to)); }
    void operator()(const StrokeCircle& circle) const { sink.DrawCircle(Place(circle.center), circle.radius, kNormal); }
    void operator()(const StrokeArc& arc) const {
        const auto& [center, radius] = arc.circle;
        sink.DrawCircularArc(Place(center), Place(center + vec2d(radius, 0)), kNormal, radius, arc.start, arc.end);
    }

    ASHDraw& sink;
    vec2d offset;
};

} // namespace

/// A glyph as it is set in one direction of flow.
struct SHFontDevice::Cell {
    const StrokeGlyph& glyph;
    vec2d offset;
    double advance;
};

void SHFontDevice::SetTextStyle(const TextStyle& style) {
    mStyle = style;

    const std::wstring_view names = style.Typeface;
    const std::size_t comma = names.find(L',');
    const std::wstring_view first = UnPad(names.substr(0, comma));
    mFont = LoadFont(first.empty() ? XqCodePage::kDefaultSHXFace : first);
    mBigFont = mFont && comma != names.npos ? LoadFont(names.substr(comma + 1)) : nullptr;
    if (mFont) return;

    mStyle.IsSHX = false;
    mStyle.Typeface.clear();
    if (const auto standIn = FontCatalog::Match(mStyle)) mStyle.Typeface = standIn->family;
}

bool SHFontDevice::GetFontMetrics(FontMetrics& metrics) const {
    if (!mFont) return false;

    const auto units = [](double cells) { return static_cast<int>(std::lround(cells * kFontUnitsPerCell)); };
    const int em = units(1.0 / kCellUnit);
    metrics = {
        .ScaleHeight = em,
        .ReferenceHeight = em,
        .CapHeight = units(1),
        .Ascent = units(mFont->ascent),
        .Descent = units(mFont->descent),
        .VerticalCellWidth = em,
        .DefaultChar = kDefaultChar,
    };
    return true;
}

const StrokeFont* SHFontDevice::FontWith(wchar_t character) const {
    for (const StrokeFont* font : {mFont.get(), mBigFont.get()})
        if (font && font->glyphs.contains(character)) return font;
    return nullptr;
}

SHFontDevice::Cell SHFontDevice::CellOf(wchar_t code, bool vertical) const {
    static const StrokeGlyph sNothing;

    if (!FontWith(code)) code = kDefaultChar;
    const StrokeFont* font = FontWith(code);
    if (!font) return {sNothing, {}, 0};

    const StrokeGlyph& upright = font->glyphs.at(code);
    if (!vertical) return {upright, {}, upright.advance};

    const auto form = font->verticalGlyphs.find(code);
    if (form != font->verticalGlyphs.end()) return {form->second, {}, form->second.advance};
    return {upright, {-upright.advance / 2, -font->ascent}, font->ascent - font->descent};
}

bool SHFontDevice::DrawCharacter(wchar_t code, bool vertical, ASHDraw& sink) const {
    const Cell cell = CellOf(code, vertical);
    for (const Stroke& stroke : cell.glyph.strokes)
        std::visit(Pen{sink, cell.offset}, stroke);
    return GetStatus();
}

bool SHFontDevice::ValidateCharacters(std::wstring_view characters, WideCharList& codes) const {
    codes.clear();
    for (const wchar_t character : characters)
        codes.push_back(FontWith(character) ? character : 0);
    return !Contains(codes, 0);
}

bool SHFontDevice::GetSHXGlyphMetrics(std::span<const wchar_t> codes, GlyphMetricsList& cells, bool vertical) const {
    cells.clear();
    for (const wchar_t code : codes) {
        const Cell cell = CellOf(code, vertical);
        _Box2 ink(0, 0, 0, 0);
        if (!cell.glyph.ink.IsEmpty()) {
            ink = cell.glyph.ink;
            ink.Translate(vec2f(cell.offset));
        }

        const auto advance = static_cast<float>(cell.advance);
        const float before = vertical ? -ink.mMax.y : ink.mMin.x;
        const float length = vertical ? ink.Height() : ink.Width();
        cells.push_back({
            .BlackBoxWidth = ink.Width(),
            .BlackBoxHeight = ink.Height(),
            .OriginX = ink.mMin.x,
            .OriginY = ink.mMax.y,
            .AdvanceX = vertical ? 0 : advance,
            .AdvanceY = vertical ? -advance : 0,
            .BearingBefore = before,
            .InkLength = length,
            .BearingAfter = advance - before - length,
        });
    }
    return GetStatus();
}

} // namespace QEL::Text
