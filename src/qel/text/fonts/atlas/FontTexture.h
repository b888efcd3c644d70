#pragma once

#include <qel/platform/devices/textures/ASimpleTexture.h>
#include <qel/platform/fonts/IFontDevice.h>
#include <qel/platform/objects/math/Box2.h>

#include <optional>

namespace QEL::Text {

/// How an atlas rasterizes.
struct FontTextureSetting {
    int glyphSize = 0; ///< Pixels per em at level 0; halved for each further level.
    int levelCount = 1;
    EAntialias antialias = EAntialias::Grey;
    bool scaled = false; ///< Boxes are aligned so that they fall on whole texels at every level.
};

/// Where a glyph lies in an atlas.
struct GlyphInfoTexture {
    _Box2 uv{0, 0, 0, 0};                       ///< From the top left to the bottom right.
    Devices::ARenderTexture* texture = nullptr; ///< The atlas's own. Null for a glyph without ink, or that failed.
    int glyphSize = 0;                          ///< Of the atlas.
};

enum class EAppendResult { Placed = 0, NoBitmap = 1, PageFull = 2, Failed = -1 };

/// One page of an atlas, filled shelf by shelf. Each level holds the glyphs as the font device draws them at that size,
/// not a filtered copy. For one thread at a time; what has been placed may be drawn meanwhile.
class FontTexture {
public:
    /// The format is `A8`, `B8G8R8A8` or `R8G8B8A8`.
    bool Initialize(Devices::AVirtualDevice* device, int width, int height, int levelCount, EFormat format);

    /// Opens the levels, and a font device for each.
    bool BeginAppendTransaction(StyleKey key, int glyphSize);
    /// Only `Placed` writes the outputs: of `metrics`, the box. A glyph larger than the page fails.
    EAppendResult AppendRasterizedGlyph(GlyphIndex glyph, const FontTextureSetting& setting, GlyphMetrics& metrics,
                                        GlyphInfoTexture& info);
    /// Draws see the new glyphs from here on. Throws nothing: false when memory ran out to publish a level, whose
    /// glyphs placed in the transaction are then lost.
    bool EndAppendTransaction();

    bool IsEmpty() const { return mIsEmpty; }

private:
    struct SubTexture {
        Devices::TextureLock image;
        const ATTFontDevice* font;
    };

    /// The top left corner of a free place.
    std::optional<vec2i> Allocate(const vec2i& size);

    AutoPtr<Devices::ASimpleTexture> mTexture;
    std::vector<SubTexture> mLevels; ///< Empty outside a transaction.
    vec2i mSize;
    int mLevelCount = 0;
    vec2i mPen; ///< The next free column, and the top of the current shelf.
    int mShelfHeight = 0;
    bool mIsEmpty = true;
};

} // namespace QEL::Text
