#include <qel/platform/devices/images/ImageCodecs.h>
#include <qel/platform/devices/images/Pixels.h>
#include <qel/platform/objects/support/ScopeGuard.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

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

/// libpng's whole-image reader shuffles the rows of interlaced pictures of sixteen bits a channel as it narrows them to
/// eight, so those are read row by row, with the same conversions: channels narrowed with rounding, grey made colour,
/// transparency made alpha, and a gamma that the file states taken to sRGB, which a file without one is taken to be.
/// The library leaves a failing call by a long jump, so nothing here that has a destructor is made after `setjmp`.
class InterlacedPngReader {
public:
    explicit InterlacedPngReader(std::string_view bytes) : mBytes(bytes) {
        mPng = png_create_read_struct(PNG_LIBPNG_VER_STRING, this, Fail, Warn);
        if (mPng) mInfo = png_create_info_struct(mPng);
    }
    InterlacedPngReader(const InterlacedPngReader&) = delete;
    InterlacedPngReader& operator=(const InterlacedPngReader&) = delete;
    ~InterlacedPngReader() { png_destroy_read_struct(&mPng, &mInfo, nullptr); }

    const char* Reason() const { return mReason; }

    /// `image` already has the extents of the file's header and the format B8G8R8A8.
    bool Read(PixelImage& image) {
        if (!mPng || !mInfo) return false;
        mRows.resize(std::size_t(image.height));
        for (int y = 0; y < image.height; ++y)
            mRows[std::size_t(y)] = reinterpret_cast<png_bytep>(image.Row(y));
        if (setjmp(png_jmpbuf(mPng)) != 0) return false;

        png_set_read_fn(mPng, this, ReadBytes);
        png_read_info(mPng, mInfo);
        if (png_get_image_width(mPng, mInfo) != png_uint_32(image.width) ||
            png_get_image_height(mPng, mInfo) != png_uint_32(image.height))
            return false;
        png_set_expand(mPng);
        png_set_gray_to_rgb(mPng);
        png_set_alpha_mode(mPng, PNG_ALPHA_PNG, PNG_DEFAULT_sRGB);
        png_set_scale_16(mPng);
        png_set_bgr(mPng);
        png_set_add_alpha(mPng, 0xff, PNG_FILLER_AFTER);
        png_set_interlace_handling(mPng);
        png_read_update_info(mPng, mInfo);
        if (png_get_rowbytes(mPng, mInfo) != image.RowPitch()) return false;
        png_read_image(mPng, mRows.data());
        return true;
    }

private:
    static void ReadBytes(png_structp png, png_bytep to, png_size_t count) {
        auto* reader = static_cast<InterlacedPngReader*>(png_get_io_ptr(png));
        if (count > reader->mBytes.size() - reader->mAt) png_error(png, "the file is cut short");
        std::memcpy(to, reader->mBytes.data() + reader->mAt, count);
        reader->mAt += count;
    }

    [[noreturn]] static void Fail(png_structp png, png_const_charp message) {
        auto* reader = static_cast<InterlacedPngReader*>(png_get_error_ptr(png));
        std::snprintf(reader->mReason, sizeof reader->mReason, "%s", message);
        png_longjmp(png, 1);
    }

    static void Warn(png_structp, png_const_charp) {}

    std::string_view mBytes;
    std::size_t mAt = 0;
    png_structp mPng = nullptr;
    png_infop mInfo = nullptr;
    std::vector<png_bytep> mRows;
    char mReason[128] = "out of memory";
};

/// The header's interlace method: the signature, the header's length and name, and twelve bytes of its fields lie
/// before it. The header has been read already.
bool IsInterlaced(std::string_view bytes) {
    constexpr std::size_t kInterlaceMethod = 8 + 8 + 12;
    return bytes.size() > kInterlaceMethod && bytes[kInterlaceMethod] != 0;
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

    const bool sixteenBits = (png.format & PNG_FORMAT_FLAG_LINEAR) != 0;
    png.format = PNG_FORMAT_BGRA;
    png.flags |= PNG_IMAGE_FLAG_16BIT_sRGB; // Otherwise a 16-bit file would come out brighter than an 8-bit one.
    PixelImage image(int(png.width), int(png.height), 1, EFormat::B8G8R8A8);
    if (sixteenBits && IsInterlaced(bytes)) {
        InterlacedPngReader reader(bytes);
        if (!reader.Read(image)) return refuse(reader.Reason());
        return ImageSet(std::move(image));
    }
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
