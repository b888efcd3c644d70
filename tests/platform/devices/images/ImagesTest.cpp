/*
 * Sends pictures through decoding, encoding, resampling and copying, and compares the pixels or
 * bytes that come out. Small files kept as hex become bytes through FromHex, and Decode checks on
 * each call that a reason is given exactly when there is no image. Files are also cut short,
 * damaged or given false sizes, to see what decoding makes of them. The Pixels tests work on
 * images in memory, without a file.
 */
#include "QuarterFiles.h"

#include <qel/platform/devices/device/AFormatConvertor.h>
#include <qel/platform/devices/images/ImageHandler.h>
#include <qel/platform/devices/system/Sys.h>
#include <support/CapturedReports.h>
#include <support/Pictures.h>
#include <support/TemporaryFolder.h>

#include <gmock/gmock.h>

#include <cstring>
#include <random>

#include <sys/resource.h>

namespace QEL::Devices {
namespace {

using namespace Testing;

std::string FromHex(std::string_view hex) {
    std::string bytes;
    for (std::size_t i = 0; i < hex.size(); i += 2)
        bytes += char(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    return bytes;
}

std::optional<ImageSet> Decode(std::string_view bytes) {
    std::string reason;
    auto set = DecodeImage(bytes, reason);
    EXPECT_EQ(reason.empty(), set.has_value());
    return set;
}

struct ForeignFile {
    const char* name;
    std::string_view hex;
    float whiteAlpha;
    std::size_t trailerBytes; ///< At the end, and not needed for the pixels.
};

class ForeignFiles : public testing::TestWithParam<ForeignFile> {};

INSTANTIATE_TEST_SUITE_P(
    Images, ForeignFiles,
    testing::Values(ForeignFile{"Png", kQuartersPng, 0.4f, 12}, ForeignFile{"Jpeg", kQuartersJpeg, 1, 2},
                    ForeignFile{"CmykJpeg", kQuartersCmykJpeg, 1, 2}, ForeignFile{"Dds24", kQuartersDds24, 1, 0},
                    ForeignFile{"Dxt1", kQuartersDxt1, 1, 0}, ForeignFile{"Dxt3", kQuartersDxt3, 0.4f, 0},
                    ForeignFile{"Dxt5", kQuartersDxt5, 0.4f, 0}),
    [](const auto& info) { return info.param.name; });

TEST_P(ForeignFiles, AreRecognisedByContentAndUpright) {
    const TemporaryFolder folder;
    // The name ends in .txt, so the content alone can tell the format.
    const auto set = Sys::ImageHandler().Load(folder.Write("picture.txt", FromHex(GetParam().hex)));
    ASSERT_TRUE(set);

    // One pixel for each quarter: red and green above, blue and white below. The tolerance of 0.02
    // leaves room for lossy compression.
    PixelImage expected(2, 2, 1, EFormat::R32G32B32A32Float);
    const float quarters[] = {1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1, 1, 1, 1, GetParam().whiteAlpha};
    std::memcpy(expected.bytes.data(), quarters, sizeof quarters);
    EXPECT_LT(MaxDifference(ResampledImage(set->images.at(0), {2, 2, 1}), expected), 0.02f);
}

TEST_P(ForeignFiles, AreRefusedWhenCutShortAndSafeWhenDamaged) {
    const std::string bytes = FromHex(GetParam().hex);
    // The PNG can do without the 12 bytes of its end chunk and the JPEGs without their 2-byte end
    // marker, but each length tried here cuts into what is needed.
    for (std::size_t length = 0; length < bytes.size() - GetParam().trailerBytes; ++length)
        EXPECT_FALSE(Decode(bytes.substr(0, length))) << length;

    // One byte is replaced in each round. The file may still decode, as when a colour changes, but
    // its image must then have the size its description gives. The fixed seed repeats the same
    // damage in each run.
    std::mt19937 random(1);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::string damaged = bytes;
        damaged[i] = char(random());
        if (const auto set = Decode(damaged)) {
            EXPECT_EQ(SizeOf(set->images.at(0)), LevelSize(set->desc, 0));
        }
    }
}

TEST(Images, DdsKeepsEveryFormatShapeAndLevel) {
    std::mt19937 random(2);
    for (int code = 0; code < AFormatConvertor::kFormatCount; ++code) {
        const FormatInfo& info = AFormatConvertor::FormatsTable(code);
        ASSERT_EQ(IsColorFormat(EFormat(code)), info.bitsPerPixel > 0 && !info.isDepth) << code;
        if (!IsColorFormat(EFormat(code))) continue;

        for (const TextureDesc& desc : {TextureDesc{EBitmapType::Texture2D, EFormat(code), 5, 3, 1, 3},
                                        TextureDesc{EBitmapType::Cube, EFormat(code), 4, 4, 1, 2},
                                        TextureDesc{EBitmapType::Volume, EFormat(code), 2, 3, 4, 2}}) {
            ImageSet set;
            set.desc = desc;
            // The images lie face by face, each face with its levels in order. With the cube's 2
            // levels, image 3 is level 1 of the second face.
            for (int i = 0; i < desc.FaceCount() * desc.levels; ++i) {
                const vec3i size = LevelSize(desc, i % desc.levels);
                std::ranges::generate(set.images.emplace_back(size.x, size.y, size.z, desc.format).bytes,
                                      [&] { return std::byte(random()); });
            }

            const auto loaded = Decode(EncodeDDS(set).value());
            ASSERT_TRUE(loaded) << code;
            EXPECT_EQ(loaded->desc, desc) << code;
            // Bytes are compared rather than colours, as random bits can form a float NaN, which
            // is unequal to itself.
            EXPECT_TRUE(std::ranges::equal(loaded->images, set.images, {}, &PixelImage::bytes, &PixelImage::bytes));
        }
    }
}

TEST(Images, PngKeepsThePictureOfAnyFormat) {
    for (const EFormat format : {EFormat::B8G8R8A8, EFormat::R8G8B8X8, EFormat::L8, EFormat::R16G16B16A16Float}) {
        PixelImage image = PatternImage(7, 5, format);
        WritePixel(image, 1, 0, 0, {1, 0.5f, 0, 0.2f});
        // The image is compared as its format stored it, not with the colour given to WritePixel.
        // The limit of 0.002 is about half of an 8-bit step, 1 / 255 = 0.0039, so a value one step
        // off fails.
        EXPECT_LT(MaxDifference(Decode(EncodePNG(image).value()).value().images.at(0), image), 0.002f);
    }
}

TEST(Images, InterlacedPngsOfSixteenBitsKeepTheirRows) {
    // 2 x 5 pixels of 16-bit RGBA in seven passes; channel c of pixel (x, y) is 257 (40 y + 4 x + c).
    const std::string file = FromHex(
        "89504e470d0a1a0a0000000d49484452000000020000000510060000014824d149000000594944415478da05c1810140200004c047b40a"
        "22ab88ca2a92b24a54ace90e40519465552184fb7e9e1831cf422ccbba8290ba6e1a4a21a5525a6f1b52caf97dbf0f6ddb757dcfd8308c"
        "23e7d3847d37e638ac3d4fe7bcbfae1ff8251a199e26ba110000000049454e44ae426082");
    const PixelImage image = Decode(file).value().images.at(0);
    ASSERT_EQ(SizeOf(image), vec3i(2, 5, 1));
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 2; ++x) {
            const float red = float(40 * y + 4 * x);
            // A 16-bit value of 257 v is v / 255 of 65535, so the reading times 255 is v itself.
            // The red of pixel (1, 4) is 160 + 4 = 164.
            EXPECT_EQ(ReadPixel(image, x, y) * 255, vec4f(red, red + 1, red + 2, red + 3)) << x << ", " << y;
        }

    for (std::size_t length = 0; length < file.size() - 12; ++length)
        EXPECT_FALSE(Decode(file.substr(0, length))) << length;
}

/// The file with the picture's size in its header changed, and the header's checksum mended where it has one.
std::string Claiming(std::string file, std::uint16_t width, std::uint16_t height) {
    // Writes a number with its high byte first: 16000 is 0x3E80, so four bytes become 00 00 3E 80.
    const auto poke = [&](std::size_t at, std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            file[at + i] = char(value >> (8 * (bytes - 1 - i)));
    };
    if (file.starts_with("\x89PNG")) {
        // The signature, the chunk's length and its type take 16 bytes, so the width is at 16 and
        // the height at 20. The checksum covers bytes 12 to 28 and is stored at 29.
        poke(16, width, 4);
        poke(20, height, 4);
        std::uint32_t crc = 0xFFFFFFFF; // Over the chunk's type and data.
        for (std::size_t i = 12; i < 29; ++i) {
            crc ^= std::uint8_t(file[i]);
            for (int bit = 0; bit < 8; ++bit)
                crc = crc >> 1 ^ (0xEDB88320 & (0 - (crc & 1)));
        }
        poke(29, ~crc, 4);
    } else {
        // After the 2-byte frame marker come a 2-byte length and a precision byte, then the
        // height, and the width last.
        const std::size_t frame = file.find("\xff\xc0");
        poke(frame + 5, height, 2);
        poke(frame + 7, width, 2);
    }
    return file;
}

// The peak never falls, so the difference of two readings is what was used beyond the highest use
// before. Linux counts it in kilobytes.
long PeakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// DDS files are sized by their data, so only the compressed formats are tried.
TEST(Images, AFewBytesThatClaimAHugePictureTakeLittleMemory) {
    for (const std::string_view hex : {kQuartersPng, kQuartersJpeg}) {
        const std::string claims = Claiming(FromHex(hex), 16000, 16000);
        const long before = PeakKilobytes();
        EXPECT_FALSE(Decode(claims)) << hex.substr(0, 8);
        // The whole picture at 4 bytes a pixel would take 1,000,000 kilobytes, against a limit of
        // 65,536.
        EXPECT_LT(PeakKilobytes() - before, 64 * 1024) << hex.substr(0, 8);

        // The header is written back as it was, checksum and all, and is read.
        const auto original = Decode(FromHex(hex)).value();
        EXPECT_TRUE(Decode(Claiming(claims, std::uint16_t(original.desc.width), std::uint16_t(original.desc.height))));
    }
}

TEST(Images, AJpegThatEndsBeforeItsFirstRowsTakesLittleMemory) {
    // 109 bytes that claim 32,787 x 2,059 pixels, found by fuzzing.
    const std::string claims = FromHex(
        "ffd8ffffdb0043000d090a0b0abe0d0b0affffffffffffffffffffffffffffffffffffffefffffffffffffffff00000000000000531008"
        "c78800000000f60000001217202e29314fffc0000b08080b8013010111001f00c4e9eaf1f9fcffda0008010100003b00e81f3da3ffd9");
    const long before = PeakKilobytes();
    EXPECT_FALSE(Decode(claims));
    // At one byte a pixel the picture would take 67,508,433 bytes, just over the limit of
    // 67,108,864.
    EXPECT_LT(PeakKilobytes() - before, 64 * 1024);
}

TEST(Images, FailuresAreReported) {
    const CapturedReports reports;
    const TemporaryFolder folder;
    const ImageHandler& handler = Sys::ImageHandler();

    EXPECT_FALSE(handler.Load(folder.Write("text.png", "no picture")));
    EXPECT_FALSE(handler.SavePNG(PatternImage(2, 2), folder.Path("no/such/folder.png")));
    EXPECT_FALSE(handler.SavePNG(PixelImage(2, 2, 1, EFormat::D24S8), folder.Path("depth.png")));
    EXPECT_FALSE(handler.CreateImage(-1, 4, EFormat::B8G8R8A8));
    EXPECT_THAT(reports.Errors(), testing::SizeIs(4));
}

TEST(Pixels, HalfFloatsHaveTheStandardBits) {
    // A half has a sign bit, 5 bits of exponent biased by 15 and 10 of mantissa, so 1 is 15 * 1024
    // = 0x3c00. 0x1p-24 is the smallest value above 0, and 0x1p-14 the smallest with a full
    // mantissa.
    const std::pair<float, std::uint16_t> cases[] = {{0, 0},
                                                     {1, 0x3c00},
                                                     {-2, 0xc000},
                                                     {0x1p-24f, 1},
                                                     {65504, 0x7bff},
                                                     {0x1p-14f, 0x400},
                                                     {0.333251953125f, 0x3555}};
    for (const auto& [value, bits] : cases) {
        const PixelImage image = FilledImage(1, 1, {value, 0, 0, 0}, EFormat::R16Float);
        EXPECT_EQ(std::memcmp(image.bytes.data(), &bits, sizeof bits), 0) << value;
        EXPECT_EQ(ReadPixel(image, 0, 0).x, value);
    }
    EXPECT_EQ(ReadPixel(FilledImage(1, 1, {1e9f, 0, 0, 0}, EFormat::R16Float), 0, 0).x, 65504);
}

TEST(Pixels, ShrinkingKeepsTheMeanAndGrowingInterpolates) {
    const auto resampled = [](std::vector<float> row, int width) {
        PixelImage image(int(row.size()), 1, 1, EFormat::R32Float);
        std::memcpy(image.bytes.data(), row.data(), image.bytes.size());
        row.resize(width);
        std::memcpy(row.data(), ResampledImage(image, {width, 1, 1}).bytes.data(), row.size() * sizeof(float));
        return row;
    };
    // Each of the two results covers one and a half pixels: (3 + 6 / 2) / 1.5 = 4 and (6 / 2 + 0)
    // / 1.5 = 2.
    EXPECT_THAT(resampled({3, 6, 0}, 2), testing::Pointwise(testing::FloatEq(), {4.0f, 2.0f}));
    // The new centres lie at 0.25, 0.75, 1.25 and 1.75 and the old ones at 0.5 and 1.5. The outer
    // two keep the end values, and 0.75 is a quarter of the way from 0 to 4, which gives 1.
    EXPECT_THAT(resampled({0, 4}, 4), testing::Pointwise(testing::FloatEq(), {0.0f, 1.0f, 3.0f, 4.0f}));
}

TEST(Pixels, CopiesConvertAndStayInsideBothImages) {
    const PixelImage source = PatternImage(4, 3, EFormat::R8G8B8A8);
    PixelImage destination(5, 5, 1, EFormat::B8G8R8A8);
    // Source pixel (x, y) lands on (x + 2, y - 1). Source row 0 and column 3 fall outside the
    // destination, and destination pixels that get no source pixel keep their zeros.
    CopyPixels(source, {-1, 0}, {100, 100}, destination, {1, -1});

    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(ReadPixel(destination, x, y), x >= 2 && y < 2 ? ReadPixel(source, x - 2, y + 1) : vec4f());
}

TEST(Pixels, RowsOfAnotherPitchAreCopiedEachFromItsOwnRow) {
    // A source two pixels wider, as a device that pads rows gives it, one as wide, and one narrower.
    PixelImage volume(4, 3, 2, EFormat::R8G8B8A8);
    for (const int width : {6, 4, 3}) {
        SCOPED_TRACE(width);
        const PixelImage source = PatternImage(width, 3, EFormat::R8G8B8A8);
        std::ranges::fill(volume.bytes, std::byte{0x55});
        // Rows are counted through the slices, so row 3 is the first of the second slice. The
        // first slice keeps its filling, and so does the last column when the source is 3 wide.
        CopyRows(source, volume, 3, 3);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 4; ++x)
                EXPECT_EQ(ReadPixel(volume, x, y % 3, y / 3),
                          y >= 3 && x < width ? ReadPixel(source, x, y - 3) : ReadPixel(volume, 0, 0, 0))
                    << x << ", " << y;
    }

    // Neither image is read or written beyond its rows.
    const PixelImage tall = PatternImage(4, 5, EFormat::R8G8B8A8);
    PixelImage flat(4, 3, 1, EFormat::R8G8B8A8);
    CopyRows(tall, flat, 1, 5);
    EXPECT_EQ(ReadPixel(flat, 1, 2), ReadPixel(tall, 1, 1));
    // Row 3 is past the end and row -1 before the start, so neither call copies a thing and row 0
    // stays zero.
    CopyRows(tall, flat, 3, 1);
    CopyRows(tall, flat, -1, 1);
    EXPECT_EQ(ReadPixel(flat, 1, 0), vec4f());
}

} // namespace
} // namespace QEL::Devices
