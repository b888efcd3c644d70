#pragma once

#include <qel/platform/devices/device/resources/TextureStorage.h>

#include <optional>
#include <string>
#include <string_view>

/// The image file formats, from and to bytes in memory. Decoders take any bytes: what is damaged, cut short, of an
/// unknown kind or too large gives no result and a reason. Thread-safe.
namespace QEL::Devices {

/// All the images of a texture.
struct ImageSet {
    ImageSet() = default;
    /// A plain two-dimensional picture.
    explicit ImageSet(PixelImage image);

    TextureDesc desc;
    std::vector<PixelImage> images; ///< At face * levels + level.
};

/// Whether a file may ask for an image of this size: a few bytes of header must not claim all memory.
bool IsSaneImageSize(std::uint64_t width, std::uint64_t height, std::uint64_t depth = 1);

/// Tells PNG, JPEG and DDS apart by content.
std::optional<ImageSet> DecodeImage(std::string_view bytes, std::string& reason);

/// Both give B8G8R8A8. A PNG that states a gamma other than sRGB's has its colours taken to sRGB; one that states none
/// is taken to be sRGB, at 16 bits a channel too. The four channels of a CMYK or YCCK JPEG are the light that its inks
/// let through where it has an APP14 marker, else the inks.
std::optional<ImageSet> DecodePNG(std::string_view bytes, std::string& reason);
std::optional<ImageSet> DecodeJPEG(std::string_view bytes, std::string& reason);

/// Flat, cube and volume textures with their levels. Block-compressed files (DXT1, DXT3, DXT5) and channel masks for
/// which there is no `EFormat` give B8G8R8A8.
std::optional<ImageSet> DecodeDDS(std::string_view bytes, std::string& reason);

/// The first slice, with eight bits a channel. Nothing for an image that is empty or holds no colours.
std::optional<std::string> EncodePNG(const PixelImage& image);

/// Without loss. Nothing for images that hold no colours.
std::optional<std::string> EncodeDDS(const ImageSet& set);

} // namespace QEL::Devices
