#include <qel/platform/fonts/freetype/FontCatalog.h>

#include <qel/platform/objects/support/Containers.h>

#include <fontconfig/fontconfig.h>
#include <freetype/freetype.h>
#include <freetype/ftadvanc.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <tuple>

namespace QEL::Text::FontCatalog {
namespace {

template <class T, void (*Destroy)(T*)>
using Owned = std::unique_ptr<T, std::integral_constant<decltype(Destroy), Destroy>>;
using Pattern = Owned<FcPattern, FcPatternDestroy>;
using FontSet = Owned<FcFontSet, FcFontSetDestroy>;

/// A configuration of our own, so that a host which uses fontconfig too keeps its own.
struct Catalog {
    using Request = std::tuple<TextString, int, bool, EFontPitch, EFontFamily, ECharSet>;

    static Catalog& Instance() {
        static Catalog sCatalog;
        return sCatalog;
    }

    ~Catalog() {
        if (fonts) FT_Done_FreeType(fonts);
        if (config) FcConfigDestroy(config);
    }

    /// For measuring faces that state no spacing; made when the first is met.
    FT_Library Fonts() {
        if (!fonts && FT_Init_FreeType(&fonts)) fonts = nullptr;
        return fonts;
    }

    std::mutex mutex;
    FcConfig* const config = FcInitLoadConfigAndFonts();
    FT_Library fonts = nullptr;
    using Matches = std::map<Request, std::optional<InstalledFace>>;

    Matches matches;
    /// Those of `StandIn`.
    Matches standIns;
    /// Faces that no try will draw, by file and index within it.
    std::set<std::pair<std::string, int>> refused;
    /// Files of faces that a device could not open or draw with, and has said so: once for all the faces of a file.
    std::set<std::string> failed;
    std::map<ECharSet, std::vector<TextString>> families;
    std::map<std::pair<std::string, int>, EFontPitch> measuredPitches;
    /// Whether the file of each face that has been looked at still holds it.
    std::map<std::pair<std::string, int>, bool> opening;
};

const FcChar8* Utf8(const char* text) {
    return reinterpret_cast<const FcChar8*>(text);
}

/// A language that only fonts of the character set cover; null when it has no script of its own.
const char* LanguageOf(ECharSet charSet) {
    using enum ECharSet;
    constexpr std::pair<ECharSet, const char*> kLanguages[] = {
        {Ansi, "en"},    {ShiftJIS, "ja"},  {Hangul, "ko"},     {Johab, "ko"},      {GB2312, "zh-cn"},
        {Big5, "zh-tw"}, {Greek, "el"},     {Turkish, "tr"},    {Vietnamese, "vi"}, {Hebrew, "he"},
        {Arabic, "ar"},  {Baltic, "lt"},    {Cyrillic, "ru"},   {Thai, "th"},       {CentralEuropean, "cs"},
        {Bengali, "bn"}, {Gurmukhi, "pa"},  {Gujarati, "gu"},   {Tamil, "ta"},      {Telugu, "te"},
        {Kannada, "kn"}, {Malayalam, "ml"}, {Devanagari, "hi"}, {Oriya, "or"},
    };
    for (const auto& [known, language] : kLanguages)
        if (known == charSet) return language;
    return nullptr;
}

const char* GenericFamilyOf(const TextStyle& style) {
    if (style.Pitch == EFontPitch::Fixed || style.Family == EFontFamily::Modern) return "monospace";
    if (style.Family == EFontFamily::Roman) return "serif";
    if (style.Family == EFontFamily::Swiss) return "sans-serif";
    return style.Family == EFontFamily::Script ? "cursive" : nullptr;
}

std::string StringOf(const FcPattern* font, const char* property) {
    FcChar8* value = nullptr;
    return FcPatternGetString(font, property, 0, &value) == FcResultMatch ? reinterpret_cast<char*>(value) : "";
}

int IntegerOf(const FcPattern* font, const char* property, int otherwise) {
    FcPatternGetInteger(font, property, 0, &otherwise);
    return otherwise;
}

Pattern OutlineFonts(ECharSet charSet) {
    Pattern pattern(FcPatternCreate());
    FcPatternAddBool(pattern.get(), FC_OUTLINE, FcTrue);
    if (const char* language = LanguageOf(charSet)) FcPatternAddString(pattern.get(), FC_LANG, Utf8(language));
    return pattern;
}

/// Completes the request with the system's aliases and defaults, and answers the fonts in order of fitness.
FontSet Sort(FcConfig* config, FcPattern* request) {
    FcConfigSubstitute(config, request, FcMatchPattern);
    FcDefaultSubstitute(request);

    FcResult result = FcResultMatch;
    return FontSet(FcFontSort(config, request, FcFalse, nullptr, &result));
}

std::span<FcPattern*> FontsOf(const FontSet& set) {
    return set ? std::span(set->fonts, set->nfont) : std::span<FcPattern*>();
}

bool IsOutlineFont(const FcPattern* font) {
    FcBool outline = FcFalse;
    FcPatternGetBool(font, FC_OUTLINE, 0, &outline);
    return outline;
}

bool HasFamily(const FcPattern* font, const FcChar8* wanted) {
    FcChar8* name = nullptr;
    for (int i = 0; FcPatternGetString(font, FC_FAMILY, i, &name) == FcResultMatch; ++i)
        if (FcStrCmpIgnoreCase(name, wanted) == 0) return true;
    return false;
}

/// The name that was asked for and its declared equals are bound strongly, fallbacks weakly.
bool IsRequested(const FcPattern* font, const FcPattern* request) {
    FcValue name;
    FcValueBinding binding = FcValueBindingWeak;
    for (int i = 0; FcPatternGetWithBinding(request, FC_FAMILY, i, &name, &binding) == FcResultMatch; ++i)
        if (binding != FcValueBindingWeak && name.type == FcTypeString && HasFamily(font, name.u.s)) return true;
    return false;
}

/// Whether the face's file still holds it. A file that the system lists may have been spoiled or removed since the list
/// was made: such a face is no stand-in for another, however highly the system ranks it.
bool Opens(Catalog& catalog, const FcPattern* font) {
    const auto [entry, isNew] =
        catalog.opening.try_emplace({StringOf(font, FC_FILE), IntegerOf(font, FC_INDEX, 0)}, false);
    // A negative index only recognizes the format and counts the faces, which is all that a spoiled or removed file
    // fails, and costs a small part of opening the face.
    constexpr FT_Long kRecognizeOnly = -1;
    constexpr int kFaceBits = 0xFFFF; // Above them, fontconfig keeps the named instance of a variable font.
    FT_Face face = nullptr;
    if (isNew && catalog.Fonts() && !FT_New_Face(catalog.Fonts(), entry->first.first.c_str(), kRecognizeOnly, &face)) {
        entry->second = (entry->first.second & kFaceBits) < face->num_faces;
        FT_Done_Face(face);
    }
    return entry->second;
}

bool IsOfFace(const FcPattern* font, const InstalledFace& face) {
    return IntegerOf(font, FC_INDEX, 0) == face.index && StringOf(font, FC_FILE) == face.path;
}

/// Unless `byName`, the faces that the system binds to the style's name count as stand-ins like any other.
std::optional<InstalledFace> FindBest(Catalog& catalog, const TextStyle& style, bool byName,
                                      std::span<const InstalledFace> passedOver = {}) {
    constexpr int kHeaviest = 1000;
    const int weight = style.Weight > 0 ? std::min(style.Weight, kHeaviest) : TextStyle::kNormalWeight;

    const Pattern request = OutlineFonts(style.CharSet);
    FcPatternAddString(request.get(), FC_FAMILY, Utf8(ToUTF8(style.Typeface).c_str()));
    if (const char* generic = GenericFamilyOf(style))
        FcPatternAddWeak(request.get(), FC_FAMILY, {.type = FcTypeString, .u = {.s = Utf8(generic)}}, FcTrue);
    FcPatternAddInteger(request.get(), FC_WEIGHT, FcWeightFromOpenType(weight));
    FcPatternAddInteger(request.get(), FC_SLANT, style.Italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);

    const FontSet sorted = Sort(catalog.config, request.get());
    const auto fonts = FontsOf(sorted);
    const auto isUsable = [&](const FcPattern* font) {
        return IsOutlineFont(font) &&
               !catalog.refused.contains({StringOf(font, FC_FILE), IntegerOf(font, FC_INDEX, 0)}) &&
               std::ranges::none_of(passedOver, [font](const InstalledFace& face) { return IsOfFace(font, face); });
    };
    const auto isRequested = [&](FcPattern* font) {
        return byName && isUsable(font) && IsRequested(font, request.get());
    };
    const auto standsIn = [&](const FcPattern* font) { return isUsable(font) && Opens(catalog, font); };

    auto best = std::ranges::find_if(fonts, isRequested);
    if (best == fonts.end()) best = std::ranges::find_if(fonts, standsIn);
    if (best == fonts.end()) return std::nullopt;
    return InstalledFace{
        .path = StringOf(*best, FC_FILE),
        .index = IntegerOf(*best, FC_INDEX, 0),
        .family = FromUTF8(StringOf(*best, FC_FAMILY)),
        .isRequested = isRequested(*best),
        .weight = FcWeightToOpenType(IntegerOf(*best, FC_WEIGHT, FC_WEIGHT_REGULAR)),
        .italic = IntegerOf(*best, FC_SLANT, FC_SLANT_ROMAN) != FC_SLANT_ROMAN,
    };
}

bool Covers(const FcPattern* font, const char* language) {
    FcLangSet* languages = nullptr;
    return FcPatternGetLangSet(font, FC_LANG, 0, &languages) == FcResultMatch &&
           FcLangSetHasLang(languages, Utf8(language)) == FcLangEqual;
}

/// Whether the printable ASCII characters that the face has all advance alike. A face with none of them is taken at
/// its word.
bool AdvancesAlike(FT_Face face) {
    constexpr FT_ULong kFirstPrintable = 0x21;
    constexpr FT_ULong kLastPrintable = 0x7E;

    FT_Pos common = 0;
    for (FT_ULong code = kFirstPrintable; code <= kLastPrintable; ++code) {
        const FT_UInt glyph = FT_Get_Char_Index(face, code);
        FT_Fixed advance = 0;
        if (glyph == 0 || FT_Get_Advance(face, glyph, FT_LOAD_NO_SCALE, &advance)) continue;
        if (common == 0) common = advance;
        if (advance != common) return false;
    }
    return common != 0 || FT_IS_FIXED_WIDTH(face);
}

/// As the font states it, or else as its advances show it; a face that cannot be read is variable.
EFontPitch PitchOf(Catalog& catalog, const FcPattern* font) {
    if (int spacing = 0; FcPatternGetInteger(font, FC_SPACING, 0, &spacing) == FcResultMatch)
        return spacing >= FC_DUAL ? EFontPitch::Fixed : EFontPitch::Variable;

    const auto [entry, isNew] = catalog.measuredPitches.try_emplace(
        {StringOf(font, FC_FILE), IntegerOf(font, FC_INDEX, 0)}, EFontPitch::Variable);
    FT_Face face = nullptr;
    if (isNew && catalog.Fonts() &&
        !FT_New_Face(catalog.Fonts(), entry->first.first.c_str(), entry->first.second, &face)) {
        if (AdvancesAlike(face)) entry->second = EFontPitch::Fixed;
        FT_Done_Face(face);
    }
    return entry->second;
}

FontBasicInfo InfoOf(Catalog& catalog, const FcPattern* font) {
    return {
        .Typeface = FromUTF8(StringOf(font, FC_FAMILY)),
        .StyleName = FromUTF8(StringOf(font, FC_STYLE)),
        .Weight = FcWeightToOpenType(IntegerOf(font, FC_WEIGHT, FC_WEIGHT_REGULAR)),
        .Italic = IntegerOf(font, FC_SLANT, FC_SLANT_ROMAN) != FC_SLANT_ROMAN,
        .Pitch = PitchOf(catalog, font),
    };
}

/// Answers from one of the catalog's caches, and fills it.
std::optional<InstalledFace> FindCached(Catalog::Matches Catalog::* cache, const TextStyle& style, bool byName) {
    Catalog& catalog = Catalog::Instance();
    const std::lock_guard lock(catalog.mutex);

    Catalog::Matches& matches = catalog.*cache;
    const auto [entry, isNew] =
        matches.try_emplace({style.Typeface, style.Weight, style.Italic, style.Pitch, style.Family, style.CharSet});
    if (isNew) entry->second = FindBest(catalog, style, byName);
    return entry->second;
}

} // namespace

std::optional<InstalledFace> Match(const TextStyle& style) {
    return FindCached(&Catalog::matches, style, true);
}

std::optional<InstalledFace> Match(const TextStyle& style, std::span<const InstalledFace> passedOver) {
    Catalog& catalog = Catalog::Instance();
    const std::lock_guard lock(catalog.mutex);
    return FindBest(catalog, style, true, passedOver);
}

bool IsFirstFailureOf(const InstalledFace& face) {
    Catalog& catalog = Catalog::Instance();
    const std::lock_guard lock(catalog.mutex);
    return catalog.failed.insert(face.path).second;
}

std::optional<InstalledFace> StandIn(const TextStyle& style) {
    return FindCached(&Catalog::standIns, style, false);
}

void Refuse(const InstalledFace& face) {
    Catalog& catalog = Catalog::Instance();
    const std::lock_guard lock(catalog.mutex);

    catalog.refused.emplace(face.path, face.index);
    const auto isOfFace = [&](const auto& match) {
        return match.second && match.second->path == face.path && match.second->index == face.index;
    };
    std::erase_if(catalog.matches, isOfFace);
    std::erase_if(catalog.standIns, isOfFace);
}

const std::vector<TextString>& Families(ECharSet charSet) {
    Catalog& catalog = Catalog::Instance();
    const std::lock_guard lock(catalog.mutex);

    const auto [entry, isNew] = catalog.families.try_emplace(charSet);
    std::vector<TextString>& families = entry->second;
    if (!isNew) return families;

    const char* language = LanguageOf(charSet);
    const FontSet sorted = Sort(catalog.config, OutlineFonts(charSet).get());
    for (const FcPattern* font : FontsOf(sorted)) {
        if (!IsOutlineFont(font) || (language && !Covers(font, language))) continue;

        TextString family = FromUTF8(StringOf(font, FC_FAMILY));
        if (!Contains(families, family) && Opens(catalog, font)) families.push_back(std::move(family));
    }
    return families;
}

void List(ECharSet charSet, const TextString* family, FontBasicInfoList& fonts) {
    Catalog& catalog = Catalog::Instance();
    const std::lock_guard lock(catalog.mutex);

    const Pattern filter = OutlineFonts(charSet);
    if (family) FcPatternAddString(filter.get(), FC_FAMILY, Utf8(ToUTF8(*family).c_str()));
    const Owned<FcObjectSet, FcObjectSetDestroy> properties(
        FcObjectSetBuild(FC_FAMILY, FC_STYLE, FC_WEIGHT, FC_SLANT, FC_SPACING, FC_FILE, FC_INDEX, nullptr));
    const FontSet found(FcFontList(catalog.config, filter.get(), properties.get()));

    const auto first = std::ssize(fonts);
    for (const FcPattern* font : FontsOf(found))
        fonts.push_back(InfoOf(catalog, font));
    std::ranges::sort(fonts.begin() + first, fonts.end(), {},
                      [](const FontBasicInfo& info) { return std::tie(info.Typeface, info.StyleName); });
}

} // namespace QEL::Text::FontCatalog
