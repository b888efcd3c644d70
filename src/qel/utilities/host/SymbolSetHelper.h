#pragma once

#include <qel/platform/objects/math/Vector.h>
#include <qel/toolkit/Forward.h>

#include <span>
#include <vector>

namespace QEL::Devices {
class ARenderTexture;
class UniformAtlas;
} // namespace QEL::Devices

namespace QEL::Utilities {

using namespace Graphics;

/// Packs symbol images of one size, a byte to the pixel and row by row from the top, into one texture.
class SymbolSetHelper {
public:
    SymbolSetHelper() = delete;

    struct Layout {
        int fullRows = 0;
        int columns = 0;
        int inLastRow = 0;
        /// Both are powers of two.
        vec2i textureSize;
    };

    /// About square. All zeros when there is nothing to lay out, or the texture would be too large to address.
    static Layout CreateTextureLayout(const vec2i& cellSize, int count);

    /// Each image gets `border` clear pixels on every side, and a null one leaves its cell clear. False when there is
    /// no layout for them.
    static bool ComposeTexture(std::span<const std::uint8_t* const> images, const vec2i& imageSize, int border,
                               std::vector<std::uint8_t>& texture, vec2i& textureSize);

    /// The cells of such a texture, named in order. `cellSize` includes the borders.
    static AutoPtr<UniformAtlas> CreateUniformAtlas(ARenderTexture* texture, const vec2i& cellSize,
                                                    std::span<const UString* const> names);
};

} // namespace QEL::Utilities
