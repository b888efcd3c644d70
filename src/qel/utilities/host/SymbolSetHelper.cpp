/*
 * Computes a grid of equal cells, copies byte images into it row by row, and names the cells of
 * the finished texture in an atlas. The layout comes first, as composing takes its column count
 * and texture size from it.
 */
#include <qel/utilities/host/SymbolSetHelper.h>

#include <qel/platform/devices/textures/AAtlas.h>
#include <qel/platform/devices/textures/ARenderTexture.h>

#include <algorithm>
#include <bit>
#include <climits>

namespace QEL::Utilities {

SymbolSetHelper::Layout SymbolSetHelper::CreateTextureLayout(const vec2i& cellSize, int count) {
    if (count < 1 || cellSize.x < 1 || cellSize.y < 1) return {};

    // Ten cells of 20 x 20: the root rounds up to 4, 80 pixels grow to 128, which hold 6 columns;
    // two rows need 40 pixels, so the height is 64. The layout is 1 full row and 4 cells in the
    // last.
    const std::uint64_t width = std::bit_ceil(std::uint64_t(std::ceil(std::sqrt(count))) * cellSize.x);
    const std::uint64_t columns = width / cellSize.x;
    const std::uint64_t height = std::bit_ceil((count + columns - 1) / columns * cellSize.y);
    // Dividing avoids overflow, and keeps every pixel index within an int.
    if (height > INT_MAX / width) return {};

    return {int(count / columns), int(columns), int(count % columns), {int(width), int(height)}};
}

bool SymbolSetHelper::ComposeTexture(std::span<const std::uint8_t* const> images, const vec2i& imageSize, int border,
                                     std::vector<std::uint8_t>& texture, vec2i& textureSize) {
    const int longestSide = std::max(imageSize.x, imageSize.y);
    // Bounds the border so that the longest side plus two borders still fits an int.
    if (imageSize.x < 1 || imageSize.y < 1 || border < 0 || border > (INT_MAX - longestSide) / 2) return false;

    const vec2i cell = imageSize + vec2i(border, border) * 2;
    const Layout layout = CreateTextureLayout(cell, int(images.size()));
    if (layout.columns == 0) return false;

    textureSize = layout.textureSize;
    texture.assign(std::size_t(textureSize.x) * textureSize.y, 0);
    for (int i = 0; i < std::ssize(images); ++i) {
        if (!images[i]) continue;
        const vec2i corner = vec2i(i % layout.columns, i / layout.columns) * cell + vec2i(border, border);
        for (int y = 0; y < imageSize.y; ++y)
            std::copy_n(images[i] + y * imageSize.x, imageSize.x, &texture[(corner.y + y) * textureSize.x + corner.x]);
    }
    return true;
}

AutoPtr<UniformAtlas> SymbolSetHelper::CreateUniformAtlas(ARenderTexture* texture, const vec2i& cellSize,
                                                          std::span<const UString* const> names) {
    const auto atlas = Make<UniformAtlas>(texture, cellSize, 0);
    for (const UString* name : names)
        atlas->AddChart(name);
    return atlas;
}

} // namespace QEL::Utilities
