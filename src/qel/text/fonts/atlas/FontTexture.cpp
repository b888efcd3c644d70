/*
 * Draws glyphs into the mip levels of one texture page. A transaction locks the levels and finds a
 * font device for each; an append then measures the glyph, rasterizes it once per level, reserves
 * a rectangle in level 0 and copies each bitmap to the matching place in its own level. Appending
 * outside a transaction fails, because the list of open levels is empty then. The pen and the
 * shelf height outlast a transaction, so the next one goes on where the last stopped.
 */
#include <qel/text/fonts/atlas/FontTexture.h>

#include <qel/platform/devices/device/AVirtualDevice.h>
#include <qel/platform/devices/system/Sys.h>
#include <qel/platform/devices/textures/TextureCache.h>
#include <qel/text/fonts/FontDeviceCache.h>
#include <qel/text/styles/TextStyleCache.h>

#include <algorithm>
#include <cstring>

namespace QEL::Text {
namespace {

using namespace Devices;

constexpr int kColorBytes = 4;

/// Texels of level 0 around the pen, y up.
struct GlyphBox {
    vec2i Size() const { return {right - left, top - bottom}; }

    int left;
    int top;
    int right;
    int bottom;
};

// Shifting scales a bitmap of a smaller level up to level 0: left 3 and width 5 at level 2 span 12
// to 32.
GlyphBox BoxOf(const RasterizedGlyph& bitmap, int level) {
    return {bitmap.left << level, bitmap.top << level, (bitmap.left + bitmap.width) << level,
            (bitmap.top - bitmap.height) << level};
}

/// Around all levels, and widened to multiples of `alignment`, a power of two.
GlyphBox BoxOf(std::span<const RasterizedGlyph> levels, int alignment) {
    GlyphBox box = BoxOf(levels.front(), 0);
    for (int level = 1; level < std::ssize(levels); ++level) {
        if (levels[level].pixels.empty()) continue;

        const GlyphBox other = BoxOf(levels[level], level);
        box = {std::min(box.left, other.left), std::max(box.top, other.top), std::max(box.right, other.right),
               std::min(box.bottom, other.bottom)};
    }

    // In two's complement, masking with `-alignment` clears the low bits, which rounds towards
    // minus infinity for negative values too: with 4, -3 goes down to -4 and 5 goes up to 8.
    const auto down = [alignment](int value) { return value & -alignment; };
    const auto up = [&](int value) { return down(value + alignment - 1); };
    return {down(box.left), up(box.top), up(box.right), down(box.bottom)};
}

/// Coverage goes to the alpha channel; colour, only to a page that has it.
void CopyBitmap(const RasterizedGlyph& bitmap, bool isColor, PixelImage& page, const vec2i& corner) {
    const int pageBytes = page.format == EFormat::A8 ? 1 : kColorBytes;
    const int bitmapBytes = isColor ? kColorBytes : 1;
    // Colour has no place on a one-byte page, and a bitmap with fewer bytes than its measures
    // promise would be read past its end.
    if (bitmapBytes > pageBytes || std::ssize(bitmap.pixels) < bitmap.width * bitmap.height * bitmapBytes) return;

    for (int y = std::max(0, -corner.y); y < std::min(bitmap.height, page.height - corner.y); ++y) {
        std::byte* row = page.Row(corner.y + y);
        for (int x = std::max(0, -corner.x); x < std::min(bitmap.width, page.width - corner.x); ++x) {
            // Counted back from the end of the texel: one byte of coverage on a four-byte page
            // lands on byte 3, the alpha, while four bytes start at byte 0.
            std::byte* texel = row + (corner.x + x + 1) * pageBytes - bitmapBytes;
            std::memcpy(texel, &bitmap.pixels[(y * bitmap.width + x) * bitmapBytes], bitmapBytes);
            if (isColor && page.format == EFormat::R8G8B8A8) std::swap(texel[0], texel[2]);
        }
    }
}

} // namespace

bool FontTexture::Initialize(AVirtualDevice* device, int width, int height, int levelCount, EFormat format) {
    if (!device || (format != EFormat::A8 && format != EFormat::B8G8R8A8 && format != EFormat::R8G8B8A8)) return false;

    const TextureAttribute shape{.width = width, .height = height, .format = format, .mipLevels = levelCount};
    if (device->Textures().Acquire(shape, nullptr, EResizeMethod::None, mTexture) != ETextureStatus::Success)
        return false;

    mSize = {width, height};
    mLevelCount = levelCount;
    return mTexture->MipLevels() >= levelCount;
}

bool FontTexture::BeginAppendTransaction(StyleKey key, int glyphSize) {
    const TextStyle* requested = TextStyleCache::Instance().Find(key);
    if (!mTexture || !requested) return false;

    mLevels.clear();
    TextStyle style = *requested;
    for (int level = 0; level < mLevelCount; ++level) {
        // From a size of 32, three levels get the heights 32, 16 and 8.
        style.Height = static_cast<float>(glyphSize >> level);
        SubTexture opened{mTexture->Lock(level),
                          InterfaceCast<ATTFontDevice>(FontDeviceCache::Instance().Acquire(style))};
        if (!opened.image || !opened.font) {
            Sys::Warning(L"FontTexture::EndAppendTransaction() error!");
            mLevels.clear();
            return false;
        }
        mLevels.push_back(std::move(opened));
    }
    return true;
}

bool FontTexture::EndAppendTransaction() {
    bool isPublished = true;
    // `&=` does not short-circuit, so the remaining levels are unlocked even after one has failed.
    for (SubTexture& level : mLevels)
        isPublished &= level.image.Unlock();
    mLevels.clear();
    return isPublished;
}

EAppendResult FontTexture::AppendRasterizedGlyph(GlyphIndex glyph, const FontTextureSetting& setting,
                                                 GlyphMetrics& metrics, GlyphInfoTexture& info) {
    // Measured first, so that a huge glyph is never rasterized.
    GlyphMetrics ink;
    if (mLevels.empty() || !mLevels.front().font->GetGlyphMetrics(glyph, ink)) return EAppendResult::Failed;
    if (ink.BlackBoxWidth > mSize.x || ink.BlackBoxHeight > mSize.y) return EAppendResult::Failed;

    const EAntialias option = setting.antialias;
    std::vector<RasterizedGlyph> bitmaps(mLevelCount);
    for (int level = 0; level < mLevelCount; ++level) {
        if (!mLevels[level].font->GetGlyphBitmap(glyph, option, bitmaps[level])) return EAppendResult::Failed;
        if (bitmaps.front().pixels.empty()) return EAppendResult::NoBitmap;
    }

    const GlyphBox box = setting.scaled ? BoxOf(bitmaps, 1 << mLevelCount) : BoxOf(bitmaps.front(), 0);
    const vec2i size = box.Size();
    // Strict in the height, as in `Allocate`: a box as tall as the page fails here instead of
    // being reported as a full page.
    if (size.x > mSize.x || size.y >= mSize.y) return EAppendResult::Failed;

    const auto place = Allocate(size);
    if (!place) return EAppendResult::PageFull;

    for (int level = 0; level < mLevelCount; ++level) {
        const RasterizedGlyph& bitmap = bitmaps[level];
        // With two levels, a level 1 bitmap at left -1 and a box from -4, a place at x 40 puts the
        // pen at 20 + 2 = 22 and the bitmap at column 21.
        const vec2i pen((place->x >> level) - (box.left >> level), (place->y >> level) + (box.top >> level));
        CopyBitmap(bitmap, option == EAntialias::Subpixel, *mLevels[level].image,
                   pen + vec2i(bitmap.left, -bitmap.top));
    }

    metrics.BlackBoxWidth = static_cast<float>(size.x);
    metrics.BlackBoxHeight = static_cast<float>(size.y);
    metrics.OriginX = static_cast<float>(box.left);
    metrics.OriginY = static_cast<float>(box.top);
    info.uv = {vec2f(*place) / vec2f(mSize), vec2f(*place + size) / vec2f(mSize)};
    info.texture = mTexture.Get();
    return EAppendResult::Placed;
}

// Fills a shelf from left to right and opens the next one below its tallest box. One level gives a
// gutter of 2, three give 8, which is 2 texels at level 2. Scaled boxes and the gutter are
// multiples of `1 << mLevelCount`, so their places are too, and shift to whole texels at each
// level.
std::optional<vec2i> FontTexture::Allocate(const vec2i& size) {
    // Two texels at the smallest level.
    const int gutter = 1 << mLevelCount;

    if (gutter + mPen.x + size.x > mSize.x) {
        mPen = {0, mPen.y + mShelfHeight + gutter};
        mShelfHeight = 0;
    }
    if (mPen.y + size.y >= mSize.y) return std::nullopt;

    const vec2i place = mPen;
    mPen.x += size.x + gutter;
    mShelfHeight = std::max(mShelfHeight, size.y);
    mIsEmpty = false;
    return place;
}

} // namespace QEL::Text
