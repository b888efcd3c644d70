#include <support/Pictures.h>

#include <qel/platform/devices/images/ImageHandler.h>
#include <qel/platform/devices/system/Sys.h>
#include <qel/platform/objects/strings/KString.h>

#include <cstdlib>
#include <limits>

namespace QEL::Testing {

using namespace Devices;

void DumpPicture(const PixelImage& image, std::string_view name) {
    if (const char* folder = std::getenv("QEL_PICTURES"))
        Sys::ImageHandler().SavePNG(image, FromUTF8(folder) + L'/' + FromUTF8(name) + L".png");
}

float MaxDifference(const PixelImage& a, const PixelImage& b) {
    if (SizeOf(a) != SizeOf(b)) return std::numeric_limits<float>::infinity();

    vec4f largest;
    for (int z = 0; z < a.depth; ++z) {
        for (int y = 0; y < a.height; ++y) {
            for (int x = 0; x < a.width; ++x) {
                const vec4f difference = ReadPixel(a, x, y, z) - ReadPixel(b, x, y, z);
                largest = Max(largest, Max(difference, -difference));
            }
        }
    }
    return std::max({largest.x, largest.y, largest.z, largest.w});
}

PixelImage PatternImage(int width, int height, EFormat format) {
    PixelImage image(width, height, 1, format);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            WritePixel(image, x, y, 0, {float(x) / float(width), float(y) / float(height), float((x + y) % 2), 1});
    return image;
}

PixelImage FilledImage(int width, int height, const vec4f& color, EFormat format) {
    PixelImage image(width, height, 1, format);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            WritePixel(image, x, y, 0, color);
    return image;
}

} // namespace QEL::Testing
