#pragma once

#include <fontconfig/fontconfig.h>
#include <freetype/freetype.h>

namespace QEL::Testing {

/// A face straight from its font's file, found by name in the tests' font configuration: an oracle that shares no
/// code with the font device.
class DesignFace {
public:
    explicit DesignFace(const char* name) {
        FcConfig* config = FcInitLoadConfigAndFonts();
        FcPattern* wanted = FcNameParse(reinterpret_cast<const FcChar8*>(name));
        FcDefaultSubstitute(wanted);
        FcResult result;
        FcPattern* match = FcFontMatch(config, wanted, &result);
        FcChar8* file = nullptr;
        FcPatternGetString(match, FC_FILE, 0, &file);

        FT_Init_FreeType(&mLibrary);
        FT_New_Face(mLibrary, reinterpret_cast<const char*>(file), 0, &mFace);
        FcPatternDestroy(match);
        FcPatternDestroy(wanted);
        FcConfigDestroy(config);
    }
    DesignFace(const DesignFace&) = delete;
    DesignFace& operator=(const DesignFace&) = delete;
    ~DesignFace() { FT_Done_FreeType(mLibrary); }

    /// In design units. Valid until the next glyph.
    FT_GlyphSlotRec& Glyph(wchar_t character) const {
        FT_Load_Char(mFace, character, FT_LOAD_NO_SCALE);
        return *mFace->glyph;
    }
    float Em() const { return float(mFace->units_per_EM); }

private:
    FT_Library mLibrary = nullptr;
    FT_Face mFace = nullptr;
};

} // namespace QEL::Testing
