#pragma once

#include <qel/platform/fonts/IFontDevice.h>
#include <qel/text/styles/ParagraphStyle.h>

namespace QEL::Text {

/// The host's say in which face replaces one that cannot be served.
class AFontAlternate : public ARefCounted {
public:
    /// The substitute arrives as the font device proposes it, and may be changed. False to do without.
    virtual bool operator()(TextFontType type, const TextString* face, TextFontType& substituteType,
                            TextString* substituteFace) = 0;
};

/// Accepts what the font device proposes.
class QELFontAlternate : public AFontAlternate {
public:
    bool operator()(TextFontType, const TextString*, TextFontType&, TextString* substituteFace) override {
        return substituteFace != nullptr;
    }
};

/// Which font device serves each kind of face.
struct FontDeviceSetting {
    AutoPtr<AFontAlternate> FontAlternate = Make<QELFontAlternate>(); ///< May be null.
    EFontDeviceKind TrueTypeDevice = EFontDeviceKind::FreeType;
    EFontDeviceKind SHXDevice = EFontDeviceKind::SHX;
};

/// Where faces are looked for when a run's own lacks a character.
enum class ESubstitutionFlags : std::uint32_t {
    None = 0,
    Enabled = 0x01, ///< Without it the others have no effect.
    DefaultFace = 0x02,
    FontMapCache = 0x04,
    DraftixRules = 0x08, ///< The fallback face of the character's language.
    SHXRuns = 0x20,      ///< Runs in a stroke font may take a TrueType face.
};
QEL_FLAGS(ESubstitutionFlags);

/// The defaults of all text. A host changes them before it builds text; nothing here is locked.
struct TextGlobalSetting {
    static TextGlobalSetting& Instance();
    /// The next instance has every default again.
    static void Destroy();

    TextStyle DefaultTextStyle;
    ParagraphStyle DefaultParagraphStyle;
    BlockStyle DefaultBlockStyle; ///< A member: clone it, never give it to an `AutoPtr`.
    AlignmentType DefaultAlignment = AlignmentType::Default;
    ESubstitutionFlags SubstitutionFlags = ESubstitutionFlags::None;
    bool BreakAtAnyCharacter = false;
    float DefaultTabInterval = 100;
    int GlyphSize = 64;      ///< Pixels per em at which glyphs that are scaled are rasterized.
    int GlyphLevelCount = 0; ///< Of their textures; 0 for all sizes down to two pixels.
    FontDeviceSetting FontDevices;
};

} // namespace QEL::Text
