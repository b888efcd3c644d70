/*
 * Compares, makes and saves pictures for tests. Both comparisons rest on Difference, which reduces
 * two pixels to one number, and both answer the largest value of their type when sizes differ, so
 * that a check against a limit fails.
 */
#include <support/Pictures.h>

#include <qel/platform/devices/images/ImageHandler.h>
#include <qel/platform/devices/system/Sys.h>
#include <qel/platform/objects/strings/KString.h>

#include <cstdlib>
#include <limits>

namespace QEL::Testing {

using namespace Devices;

// The largest absolute difference of any component. A NaN would compare as false against every
// tolerance and pass unseen, so anything not finite becomes infinity, even where both pixels hold
// the same NaN.
float Difference(const vec4f& a, const vec4f& b) {
    const vec4f d = Max(a - b, b - a);
    return IsFinite(d) ? std::max({d.x, d.y, d.z, d.w}) : std::numeric_limits<float>::infinity();
}

// Does nothing unless the environment variable QEL_PICTURES names a folder.
void DumpPicture(const PixelImage& image, std::string_view name) {
    if (const char* folder = std::getenv("QEL_PICTURES"))
        Sys::ImageHandler().SavePNG(image, FromUTF8(folder) + L'/' + FromUTF8(name) + L".png");
}

float MaxDifference(const PixelImage& a, const PixelImage& b) {
    // Must come before the loops, which read `b` within the bounds of `a`.
    if (SizeOf(a) != SizeOf(b)) return std::numeric_limits<float>::infinity();

    float largest = 0;
    for (int z = 0; z < a.depth; ++z)
        for (int y = 0; y < a.height; ++y)
            for (int x = 0; x < a.width; ++x)
                largest = std::max(largest, Difference(ReadPixel(a, x, y, z), ReadPixel(b, x, y, z)));
    return largest;
}

int CountDifferences(const PixelImage& a, const PixelImage& b, float tolerance) {
    if (SizeOf(a) != SizeOf(b)) return std::numeric_limits<int>::max();

    int count = 0;
    // A pixel counts once however many components differ, and a difference equal to the tolerance
    // does not count.
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            count += Difference(ReadPixel(a, x, y), ReadPixel(b, x, y)) > tolerance;
    return count;
}

// Red grows to the right, green grows with y, and blue alternates like a chessboard, so a shift by
// a single pixel shows. In a 4 by 2 image, pixel (3, 1) is (0.75, 0.5, 0, 1).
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
