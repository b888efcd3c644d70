#include <qel/platform/devices/images/ImageCodecs.h>
#include <qel/platform/devices/images/Pixels.h>
#include <qel/platform/objects/support/ScopeGuard.h>

#include <png.h>

namespace QEL::Devices {
namespace {

/// Deflate expands at most 1032 times, and each row of a picture holds a filter byte and at least a bit a pixel: a
/// picture that needs more than that is cut short, whatever its header says, and is refused before its memory is
/// taken.
bool CanHold(std::size_t fileSize, std::uint64_t width, std::uint64_t height) {
    constexpr std::uint64_t kMostDeflateExpands = 1032;
    constexpr std::uint64_t kSlack = 1024;
    const std::uint64_t fewestRowBytes = 1 + (width + 7) / 8;
    return height * fewestRowBytes <= kMostDeflateExpands * fileSize + kSlack;
}

} // namespace

std::optional<ImageSet> DecodePNG(std::string_view bytes, std::string& reason) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    const Objects::ScopeGuard release([&] { png_image_free(&png); });
    const auto refuse = [&](const char* why) {
        reason = why;
        return std::nullopt;
    };

    if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) return refuse(png.message);
    if (!IsSaneImageSize(png.width, png.height)) return refuse("the image is too large");
    if (!CanHold(bytes.size(), png.width, png.height)) return refuse("the image is larger than its data can hold");

    png.format = PNG_FORMAT_BGRA;
    png.flags |= PNG_IMAGE_FLAG_16BIT_sRGB; // Otherwise a 16-bit file would come out brighter than an 8-bit one.
    PixelImage image(int(png.width), int(png.height), 1, EFormat::B8G8R8A8);
    if (!png_image_finish_read(&png, nullptr, image.bytes.data(), 0, nullptr)) return refuse(png.message);
    return ImageSet(std::move(image));
}

std::optional<std::string> EncodePNG(const PixelImage& image) {
    if (image.bytes.empty() || !IsColorFormat(image.format)) return std::nullopt;
    const PixelImage pixels = ConvertedImage(image, EFormat::B8G8R8A8);

    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = png_uint_32(image.width);
    png.height = png_uint_32(image.height);
    png.format = PNG_FORMAT_BGRA;

    png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(png);
    std::string bytes(size, '\0');
    if (!png_image_write_to_memory(&png, bytes.data(), &size, 0, pixels.bytes.data(), 0, nullptr)) return std::nullopt;
    bytes.resize(size);
    return bytes;
}

} // namespace QEL::Devices
