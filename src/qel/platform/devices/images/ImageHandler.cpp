/*
 * Joins the codecs to files and targets: bytes or pixels come from `FileHandler`, a codec or a
 * target, and whatever comes back empty is turned into a `Sys::Error` and a null, empty or false
 * result, so callers need not report it again.
 */
#include <qel/platform/devices/images/ImageHandler.h>

#include <qel/platform/devices/device/targets/ATarget.h>
#include <qel/platform/devices/images/Pixels.h>
#include <qel/platform/devices/system/FileHandler.h>
#include <qel/platform/devices/system/Sys.h>

namespace QEL::Devices {
namespace {

bool Save(const std::optional<std::string>& bytes, std::wstring_view path) {
    if (bytes && FileHandler::Write(path, *bytes)) return true;

    // Empty `bytes` mean that the encoder declined, and no file is written.
    Sys::Error(bytes ? L"Cannot write the image file." : L"The image cannot be stored in this file format.", path);
    return false;
}

} // namespace

// Each side is tested alone, so the limit on the pixel count does not bind the two together. A
// negative side becomes a huge unsigned number and is refused.
AutoPtr<RasterImage> ImageHandler::CreateImage(int width, int height, EFormat format) const {
    // Tiled drawing exists for pictures that no file decoder would be trusted with, so only the sides are limited.
    if (IsColorFormat(format) && IsSaneImageSize(width, 1) && IsSaneImageSize(1, height))
        return Make<RasterImage>(PixelImage(width, height, 1, format));

    Sys::Error(L"Cannot make an image of this size or format.");
    return nullptr;
}

AutoPtr<RasterImage> ImageHandler::ImageFromTarget(const ATarget& target) const {
    if (auto pixels = target.MappableSurface()) return Make<RasterImage>(std::move(*pixels));

    Sys::Error(L"Cannot read the target.");
    return nullptr;
}

void ImageHandler::CopyRectangle(const RasterImage& source, const vec2i& from, const vec2i& size,
                                 RasterImage& destination, const vec2i& to) const {
    CopyPixels(source.Pixels(), from, size, destination.Pixels(), to);
}

std::optional<ImageSet> ImageHandler::Load(std::wstring_view path) const {
    // Stands if the file gives no bytes; `DecodeImage` replaces it when it fails.
    std::string reason = "the file cannot be read";
    const auto bytes = FileHandler::Read(path);
    auto set = bytes ? DecodeImage(*bytes, reason) : std::nullopt;
    if (!set) Sys::Error(L"Cannot load the image.", KString(path) + L": " + FromUTF8(reason));
    return set;
}

bool ImageHandler::SavePNG(const PixelImage& image, std::wstring_view path) const {
    return Save(EncodePNG(image), path);
}

bool ImageHandler::SaveDDS(const ImageSet& set, std::wstring_view path) const {
    return Save(EncodeDDS(set), path);
}

ImageHandler& Sys::ImageHandler() {
    // Made at the first call and shared by all later ones.
    static Devices::ImageHandler sHandler;
    return sHandler;
}

} // namespace QEL::Devices
