#pragma once

#include <qel/platform/fonts/FontMapCache.h>
#include <qel/platform/fonts/IMultilanguageHandler.h>
#include <qel/text/model/ATextRun.h>

#include <optional>

namespace QEL::Text {

class IFontDevice;

/// Tells which characters a face can draw.
class FontSupportCharacterTest {
public:
    /// False when the face cannot be opened; it then supports nothing.
    bool SetTypeface(const TextString& face, TextFontType type);

    bool IsSupported(wchar_t character) const;
    /// How many characters at the start of the text are.
    unsigned SupportedLength(std::wstring_view text) const;

private:
    /// The font device cache's.
    const IFontDevice* mDevice = nullptr;
};

/// Finds other faces for the characters that a run's own lacks, from the sources that the global `SubstitutionFlags`
/// name. As a cache it holds the TrueType faces to try. For one thread at a time.
class MultiLanguageHandler : public FontMapCache {
public:
    /// Made on first use. Null when the platform has none, and then no face is ever found.
    Devices::IMultilanguageHandler* AcquireImplementation();

    /// Null except for TrueType.
    FontMapCache* GetFontMapCache(TextFontType type) { return type == TextFontType::TrueType ? this : nullptr; }
    bool AddDefaultFontToFontMapCache();

    /// Fills the empty list `pieces` with new runs that share out the characters of `run`, each with a face that can
    /// draw them or, failing that, with the face that it had. `run` has acquired its indices.
    ETextStatus FontSubstitution(StyleKey baseKey, const ATextRun* run, TextRunList& pieces);

private:
    struct Substitute {
        TextString face;
        TextFontType type = TextFontType::TrueType;
        /// How many of the piece's characters it is for.
        unsigned length = 0;
    };

    bool Mend(ATextRun& piece, StyleKey baseKey, TextRunList& pieces);
    /// Tries each candidate as the piece's style would be drawn with it.
    std::optional<Substitute> SubstituteByLanguage(std::wstring_view text, const TextStyle& style, TextFontType type,
                                                   bool mayUseTrueType) const;
    std::optional<TextString> DraftixFontSubstitution(wchar_t character, TextFontType type,
                                                      const TextStyle& style) const;
    std::optional<TextString> QELFontSubstitution(std::wstring_view text, const TextString& face,
                                                  Devices::CodePageSet codePages) const;
    std::optional<TextString> FindNewFontFaceFromCache(const TextString& face, Devices::CodePageSet& codePages,
                                                       FontMapCacheIterator& faces) const;
    std::optional<TextString> FindDefaultFontFace(const TextString& face, Devices::CodePageSet codePages) const;

    AutoPtr<Devices::IMultilanguageHandler> mService;
    bool mIsFilled = false;
};

} // namespace QEL::Text
