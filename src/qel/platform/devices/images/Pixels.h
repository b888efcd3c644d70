#pragma once

#include <qel/platform/devices/device/resources/TextureStorage.h>
#include <qel/platform/objects/math/Vector.h>

/// Work on images in main memory, in any colour format. Colours are (r, g, b, a), as a shader would sample them.
namespace QEL::Devices {

/// False for depth formats and for codes that denote no format.
bool IsColorFormat(EFormat format);

/// The position must lie in the image.
vec4f ReadPixel(const PixelImage& image, int x, int y, int z = 0);
/// Formats that are not floating-point clamp to 0..1.
void WritePixel(PixelImage& image, int x, int y, int z, const vec4f& color);

PixelImage ConvertedImage(PixelImage image, EFormat format);

/// Stretched to new extents: averaged where it shrinks, interpolated where it grows.
PixelImage ResampledImage(PixelImage image, const vec3i& size);

/// Copies a rectangle of the first slice, converting the format. What would lie outside either image is left out.
void CopyPixels(const PixelImage& source, const vec2i& from, const vec2i& size, PixelImage& destination,
                const vec2i& to);

/// Copies the bytes of `rows` rows, as they stand, into `destination` from its row `firstRow` on (the rows of a volume
/// run on through its slices): each row the shorter of the two row pitches, so that images of other widths or formats
/// meet row by row. Rows that either image lacks are left out.
void CopyRows(const PixelImage& source, PixelImage& destination, int firstRow, int rows);

inline vec3i SizeOf(const PixelImage& image) {
    return {image.width, image.height, image.depth};
}

inline vec3i LevelSize(const TextureDesc& desc, int level) {
    return {desc.Reduced(desc.width, level), desc.Reduced(desc.height, level), desc.Reduced(desc.depth, level)};
}

} // namespace QEL::Devices
