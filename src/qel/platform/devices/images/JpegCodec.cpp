#include <qel/platform/devices/images/ImageCodecs.h>

#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdio> // Before jpeglib.h, which needs FILE.

#include <jpeglib.h>

#include <jerror.h>

namespace QEL::Devices {
namespace {

/// The library reports errors by a call that must not return, so `Read` is left by a long jump. Whatever has a
/// destructor therefore lives outside it.
class JpegReader {
public:
    JpegReader() {
        mJpeg.err = jpeg_std_error(&mErrors);
        mJpeg.client_data = this;
        mErrors.error_exit = Fail;
        mErrors.emit_message = OnMessage;
    }
    JpegReader(const JpegReader&) = delete;
    JpegReader& operator=(const JpegReader&) = delete;
    ~JpegReader() { jpeg_destroy_decompress(&mJpeg); }

    const char* Reason() const { return mReason; }

    bool Read(std::string_view bytes, PixelImage& image) {
        if (setjmp(mExit) != 0) return false;

        jpeg_create_decompress(&mJpeg);
        jpeg_mem_src(&mJpeg, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
        jpeg_read_header(&mJpeg, TRUE);
        if (!IsSaneImageSize(mJpeg.image_width, mJpeg.image_height)) return false;

        const bool inks = mJpeg.jpeg_color_space == JCS_CMYK || mJpeg.jpeg_color_space == JCS_YCCK;
        mJpeg.out_color_space = inks ? JCS_CMYK : JCS_EXT_BGRA;
        jpeg_start_decompress(&mJpeg);
        image = PixelImage();
        image.width = int(mJpeg.output_width);
        image.height = int(mJpeg.output_height);
        image.depth = 1;
        image.format = EFormat::B8G8R8A8;
        // The rows take memory as they arrive: a few bytes that claim a large picture and then end are refused
        // before the picture's memory is taken.
        while (mJpeg.output_scanline < mJpeg.output_height) {
            GrowFor(image, int(mJpeg.output_scanline));
            auto* row = reinterpret_cast<JSAMPLE*>(image.Row(int(mJpeg.output_scanline)));
            jpeg_read_scanlines(&mJpeg, &row, 1);
            if (inks) InksToColors(row, image.width, mJpeg.saw_Adobe_marker != 0);
        }
        return true;
    }

private:
    /// Makes room for row `y`, doubling what is held so that a picture is copied a few times at most.
    static void GrowFor(PixelImage& image, int y) {
        const std::size_t needed = image.RowPitch() * std::size_t(y + 1);
        if (needed <= image.bytes.size()) return;
        image.bytes.resize(std::min(std::max(needed, 2 * image.bytes.size()), image.SlicePitch()));
    }

    /// Four inks a pixel, each the light that it lets through where the file was written the way most are (with
    /// an APP14 marker), else the ink itself, become blue, green, red and an opaque alpha in their place.
    static void InksToColors(JSAMPLE* row, int width, bool inverted) {
        for (JSAMPLE* pixel = row; pixel != row + 4 * std::ptrdiff_t(width); pixel += 4) {
            const auto light = [&](int ink) { return inverted ? pixel[ink] : 255 - pixel[ink]; };
            const int black = light(3);
            const auto color = [&](int ink) { return JSAMPLE((light(ink) * black + 127) / 255); };
            const JSAMPLE red = color(0), green = color(1), blue = color(2);
            pixel[0] = blue;
            pixel[1] = green;
            pixel[2] = red;
            pixel[3] = 255;
        }
    }

    [[noreturn]] static void Fail(j_common_ptr jpeg) {
        auto* reader = static_cast<JpegReader*>(jpeg->client_data);
        jpeg->err->format_message(jpeg, reader->mReason);
        std::longjmp(reader->mExit, 1);
    }

    /// To the library, missing pixels are only a warning: it paints them grey.
    static void OnMessage(j_common_ptr jpeg, int) {
        if (jpeg->err->msg_code == JWRN_JPEG_EOF || jpeg->err->msg_code == JWRN_HIT_MARKER) Fail(jpeg);
    }

    jpeg_decompress_struct mJpeg{};
    jpeg_error_mgr mErrors{};
    std::jmp_buf mExit{};
    char mReason[JMSG_LENGTH_MAX] = "the image is too large";
};

} // namespace

std::optional<ImageSet> DecodeJPEG(std::string_view bytes, std::string& reason) {
    JpegReader reader;
    PixelImage image;
    if (reader.Read(bytes, image)) return ImageSet(std::move(image));

    reason = reader.Reason();
    return std::nullopt;
}

} // namespace QEL::Devices
