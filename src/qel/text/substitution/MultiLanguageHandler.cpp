/*
 * Finds other faces for characters that a run's own face cannot draw. A run is cut wherever its
 * glyphs change between valid and missing; a piece with missing glyphs then gets a face for its
 * start, and the rest goes back into the list to be treated in turn. Candidates come from the
 * rules by language first, then from the font map cache or the default face, as the global flags
 * allow. The platform service answers for languages, code pages and fallback faces, while the font
 * devices tell what a candidate can draw.
 */
#include <qel/text/substitution/MultiLanguageHandler.h>

#include <qel/platform/devices/system/Sys.h>
#include <qel/platform/objects/system/ObjModel.h>
#include <qel/text/fonts/FontDeviceCache.h>
#include <qel/text/metrics/ATextRunMetrics.h>
#include <qel/text/model/StyleKeys.h>
#include <qel/text/styles/TextGlobalSetting.h>

namespace QEL::Text {
namespace {

using Devices::CodePageSet;

bool Uses(ESubstitutionFlags flags) {
    return HasAny(TextGlobalSetting::Instance().SubstitutionFlags, flags);
}

// Answers 0 both for a face without a usable device and for one that lacks the first character.
unsigned SupportedLength(const TextString& face, TextFontType type, std::wstring_view text) {
    FontSupportCharacterTest test;
    return test.SetTypeface(face, type) ? test.SupportedLength(text) : 0;
}

/// A stroke font that is only a font for wide characters, ",name", is no new one if the face has it already.
bool IsInUse(const TextString& candidate, const TextString& face) {
    const std::size_t comma = face.find(L',');
    // With the face `txt,big` the candidate `,big` is in use, while `big` is compared with the
    // whole name and is not.
    if (!candidate.starts_with(L',') || comma == face.npos) return candidate == face;
    return std::wstring_view(candidate).substr(1) == UnPad(std::wstring_view(face).substr(comma + 1));
}

/// The face that a piece of the style is drawn with once it is given the candidate, which is the one to try.
TextString AsDrawn(const TextStyle& style, const TextString& candidate, TextFontType type) {
    return type == TextFontType::SHX ? FaceAfterChange(style, candidate) : candidate;
}

// Makes the metrics that `Mend` reads, so it has to come first. A status other than `Failure`
// passes.
bool AcquireIndices(ATextRun& piece, StyleKey baseKey) {
    ATextRunMetrics* metrics = piece.EnsureMetrics(baseKey);
    return metrics && metrics->AcquireIndices() != ETextStatus::Failure;
}

/// A leading tab stays with the first piece.
void SplitByValidity(const ATextRun& run, TextRunList& pieces) {
    // Run positions count a leading tab, glyph positions do not.
    const auto isValid = [&](unsigned index) { return run.Metrics()->IsGlyphIndexValidAt(index - run.TabCount()); };

    unsigned start = 0;
    // Compares each glyph with the one before it, hence the start at the second. A tab and
    // `abXYc`, with X and Y missing, give the pieces (0, 3), (3, 2) and, after the loop, (5, 1) as
    // start and length.
    for (unsigned end = run.TabCount() + 1; end < run.Length(); ++end) {
        if (isValid(end) == isValid(end - 1)) continue;
        pieces.Append(run.Piece(start, end - start));
        start = end;
    }
    pieces.Append(run.Piece(start, run.Length() - start));
}

} // namespace

bool FontSupportCharacterTest::SetTypeface(const TextString& face, TextFontType type) {
    TextStyle style;
    style.IsSHX = type == TextFontType::SHX;
    // A stroke name that begins with a comma lacks its main face, so the default one goes in
    // front.
    style.Typeface = style.IsSHX && face.starts_with(L',') ? XqCodePage::kDefaultSHXFace + face : face;

    mDevice = FontDeviceCache::Instance().Acquire(style);
    return mDevice && mDevice->GetStatus();
}

bool FontSupportCharacterTest::IsSupported(wchar_t character) const {
    if (const auto* outlines = InterfaceCast<ATTFontDevice>(mDevice)) {
        // The call can succeed and still leave the glyph missing, so both are checked.
        GlyphIndex glyph = kMissingGlyph;
        return outlines->GetGlyphIndices({&character, 1}, &glyph) && glyph != kMissingGlyph;
    }

    const auto* strokes = InterfaceCast<ASHFontDevice>(mDevice);
    WideCharList codes;
    return strokes && strokes->ValidateCharacters({&character, 1}, codes);
}

// Stops at the first character that fails: `aXb` without X gives 1, even if b could be drawn.
unsigned FontSupportCharacterTest::SupportedLength(std::wstring_view text) const {
    unsigned length = 0;
    while (length < text.size() && IsSupported(text[length]))
        ++length;
    return length;
}

Devices::IMultilanguageHandler* MultiLanguageHandler::AcquireImplementation() {
    // If none could be made, the next call tries again.
    if (!mService) mService = Devices::Sys::CreateMultilanguageHandler("MultiLanguageHandlerMac"_id);
    return mService.Get();
}

bool MultiLanguageHandler::AddDefaultFontToFontMapCache() {
    if (!AcquireImplementation() || !mService->FillFontMapCache(*this)) return false;
    // Set only on success, so that a failed fill is repeated when the cache is next needed.
    mIsFilled = true;
    return true;
}

// Success means that indices were acquired for every piece, not that every glyph was found: a
// piece without a substitute stays as it was. The run needs metrics because the first cut reads
// glyph validity from them.
ETextStatus MultiLanguageHandler::FontSubstitution(StyleKey baseKey, const ATextRun* run, TextRunList& pieces) {
    if (!run || run->Length() == 0 || !run->Metrics()) {
        ObjModel::Error(L"Error in MultiLanguageHandler::FontSubstitution");
        return ETextStatus::Failure;
    }

    SplitByValidity(*run, pieces);
    // `Mend` may split the piece, and the loop then goes on to the part split off. This relies on
    // the list keeping iterators and references valid through `Split`.
    for (ATextRun& piece : pieces) {
        if (AcquireIndices(piece, baseKey) && Mend(piece, baseKey, pieces)) continue;
        pieces.Clear();
        return ETextStatus::Failure;
    }
    return ETextStatus::Success;
}

/// Gives the start of the piece a face that can draw it. What is left becomes the next piece.
bool MultiLanguageHandler::Mend(ATextRun& piece, StyleKey baseKey, TextRunList& pieces) {
    // True lets the piece stand as it is; false would discard all the pieces.
    if (piece.Metrics()->HasAll(RunMetricsFlags::AllGlyphsValid) || !AcquireImplementation()) return true;

    const std::wstring_view text = piece.MeasuredText();
    const TextStyle& style = StyleOf(piece.Metrics()->Key());
    const TextString& face = style.Typeface;
    const TextFontType type = piece.Metrics()->Type();
    // A stroke run needs a flag to change to TrueType; the opposite change is not offered.
    const bool mayUseTrueType = type == TextFontType::TrueType || Uses(ESubstitutionFlags::SHXRuns);

    std::optional<Substitute> substitute;
    if (Uses(ESubstitutionFlags::DraftixRules)) substitute = SubstituteByLanguage(text, style, type, mayUseTrueType);

    if (!substitute && mayUseTrueType && Uses(ESubstitutionFlags::FontMapCache | ESubstitutionFlags::DefaultFace)) {
        CodePageSet codePages = 0;
        unsigned covered = 0;
        // The code pages hold for the first `covered` characters, so a face is sought for these
        // alone.
        if (!mService->GetCodePagesOfCharacters(text, codePages, covered)) return true;
        if (!mIsFilled && !AddDefaultFontToFontMapCache()) {
            ObjModel::Error(
                L"Error in MultiLanguageHandler::FontMapCacheInialize: TrueTypeFontMapCache initialization fails.");
            return false;
        }
        // Without a face the piece is cut all the same, since the rest may fare better.
        substitute = {QELFontSubstitution(text.substr(0, covered), face, codePages).value_or(L""),
                      TextFontType::TrueType, covered};
    }
    if (!substitute) return true;

    // Cut before the face changes, so that the rest keeps the old face and is judged anew. With a
    // tab and 5 characters of which 2 are covered, the cut falls at 1 + 2 = 3.
    if (substitute->length < text.size()) pieces.Split(piece, piece.TabCount() + substitute->length);
    if (!substitute->face.empty()) {
        // The kinds differ only when a stroke run takes a TrueType face, hence the fixed false.
        if (substitute->type != type) piece.AddTextStyleChange(IsSHXChangeDescriptor(false));
        piece.AddTextStyleChange(TypefaceChangeDescriptor(substitute->face));
    }
    // Acquired again for the shortened text and its new face. The piece is not mended twice, so
    // glyphs still missing now stay missing.
    return AcquireIndices(piece, baseKey);
}

auto MultiLanguageHandler::SubstituteByLanguage(std::wstring_view text, const TextStyle& style, TextFontType type,
                                                bool mayUseTrueType) const -> std::optional<Substitute> {
    for (const TextFontType kind : {TextFontType::SHX, TextFontType::TrueType}) {
        // A stroke run tries a stroke face first, then TrueType if allowed; a TrueType run skips
        // the first round.
        if (kind == TextFontType::SHX ? type != kind : !mayUseTrueType) continue;

        // The first character alone picks the face, so the text must not be empty. That character
        // has been tested with the face as drawn, so the length is at least 1 and the cut makes
        // progress.
        const std::optional<TextString> found = DraftixFontSubstitution(text.front(), kind, style);
        if (found && !IsInUse(*found, style.Typeface))
            return Substitute{*found, kind, SupportedLength(AsDrawn(style, *found, kind), kind, text)};
    }
    return std::nullopt;
}

std::optional<TextString> MultiLanguageHandler::DraftixFontSubstitution(wchar_t character, TextFontType type,
                                                                        const TextStyle& style) const {
    const auto faceOf = [&](ECharSet charSet) -> std::optional<TextString> {
        TextString face = mService->FallbackFace(charSet, type);
        if (face.empty() || SupportedLength(AsDrawn(style, face, type), type, {&character, 1}) == 0)
            return std::nullopt;
        return face;
    };

    const ECharSet own = mService->CharsetOfLanguage(mService->LanguageOfCharacter(character, 0));
    std::optional<TextString> face = faceOf(own);
    // Other character sets are tried only if the character's own gave no face and the service
    // allows alternates for it.
    if (face || !mService->UsesCodePageAlternates(own)) return face;

    constexpr int kDoubleBytePages = 5;
    for (int index = kDoubleBytePages; index > 0 && !face; --index) {
        const LanguageId language = mService->LanguageOfCodePageIndex(index);
        const ECharSet charSet = mService->CharsetOfCodePageIndex(index);
        // A page's character set is tried only if the service, asked with that page's language,
        // assigns the character to it. The own set has failed already.
        if (charSet != own && mService->LanguageOfCharacter(character, language) == language) face = faceOf(charSet);
    }
    return face;
}

/// With the default face allowed, only one candidate is tried: the cache's first, or else that face.
std::optional<TextString> MultiLanguageHandler::QELFontSubstitution(std::wstring_view text, const TextString& face,
                                                                    CodePageSet codePages) const {
    const bool usesDefault = Uses(ESubstitutionFlags::DefaultFace);
    FontMapCacheIterator faces = GetFontIterator();
    // A copy, since the cache search uses it up while the default face is looked up with the full
    // set.
    CodePageSet untried = codePages;

    while (true) {
        std::optional<TextString> candidate;
        if (Uses(ESubstitutionFlags::FontMapCache)) candidate = FindNewFontFaceFromCache(face, untried, faces);
        if (!candidate && usesDefault) candidate = FindDefaultFontFace(face, codePages);

        // A face must draw the whole text, not just its start. Otherwise the loop asks the cache
        // for the next one, until none is left.
        if (!candidate || SupportedLength(*candidate, TextFontType::TrueType, text) == text.size()) return candidate;
        if (usesDefault) return std::nullopt;
    }
}

// Advances the caller's `codePages` and `faces`, so that the next call resumes behind the
// candidate returned last.
std::optional<TextString> MultiLanguageHandler::FindNewFontFaceFromCache(const TextString& face, CodePageSet& codePages,
                                                                         FontMapCacheIterator& faces) const {
    while (true) {
        while (const KString* candidate = faces.MoveNext())
            if (!candidate->empty() && *candidate != face) return *candidate;

        // A character set without a list would only start the last list over.
        ECharSet charSet{};
        do {
            if (codePages == 0 || !mService->NextCharsetOfCodePages(codePages, charSet)) return std::nullopt;
        } while (!faces.Initialize(charSet));
    }
}

std::optional<TextString> MultiLanguageHandler::FindDefaultFontFace(const TextString& face,
                                                                    CodePageSet codePages) const {
    TextString found;
    // The face in use is refused, since it has already failed on this text.
    if (!mService->GetDefaultFace(codePages, found) || found.empty() || found == face) return std::nullopt;
    return found;
}

} // namespace QEL::Text
