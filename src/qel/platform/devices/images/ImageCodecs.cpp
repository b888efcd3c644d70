/*
 * Picks a decoder by the first bytes of the data, and holds the size limit that keeps a header
 * from claiming too much memory.
 */
#include <qel/platform/devices/images/ImageCodecs.h>

namespace QEL::Devices {

ImageSet::ImageSet(PixelImage image) : desc{.format = image.format, .width = image.width, .height = image.height} {
    images.push_back(std::move(image));
}

bool IsSaneImageSize(std::uint64_t width, std::uint64_t height, std::uint64_t depth) {
    constexpr std::uint64_t kMaxExtent = 1 << 16;
    constexpr std::uint64_t kMaxPixels = 1 << 28;
    const auto sane = [](std::uint64_t extent) { return extent >= 1 && extent <= kMaxExtent; };
    // The sides are tested first: at 2^16 each, their product is at most 2^48 and cannot overflow.
    // 16384 x 16384 just passes.
    return sane(width) && sane(height) && sane(depth) && width * height * depth <= kMaxPixels;
}

std::optional<ImageSet> DecodeImage(std::string_view bytes, std::string& reason) {
    if (bytes.starts_with("\x89PNG")) return DecodePNG(bytes, reason);
    if (bytes.starts_with("\xff\xd8\xff")) return DecodeJPEG(bytes, reason);
    if (bytes.starts_with("DDS ")) return DecodeDDS(bytes, reason);

    reason = "not a PNG, JPEG or DDS file";
    return std::nullopt;
}

} // namespace QEL::Devices
