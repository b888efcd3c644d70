/*
 * Reads and writes DDS textures in memory. Decoding copies the headers off the front, looks the
 * pixel format up in `kEncodings`, checks the shape, then takes one image after another; each step
 * shortens the same view, so it starts at the next item. Plain pixels are copied whole, while
 * masked and block-compressed ones are unpacked to B8G8R8A8. Encoding searches the same table by
 * `EFormat` and writes the image bytes as they are.
 */
#include <qel/platform/devices/device/AFormatConvertor.h>
#include <qel/platform/devices/images/ImageCodecs.h>
#include <qel/platform/devices/images/Pixels.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace QEL::Devices {
namespace {

static_assert(std::endian::native == std::endian::little, "Headers and pixels are copied as they lie in the file");

using Word = std::uint32_t;
using Masks = std::array<Word, 4>; // Red, green, blue, alpha.

// Packs the first character into the lowest byte, so the number has the same bytes in memory as
// the text: "DDS " gives 0x20534444.
constexpr Word FourCC(std::string_view code) {
    return Word(code[0]) | Word(code[1]) << 8 | Word(code[2]) << 16 | Word(code[3]) << 24;
}

struct FilePixelFormat {
    enum : Word { HasAlpha = 0x1, AlphaOnly = 0x2, ByCode = 0x4, Color = 0x40, Grey = 0x20000 };

    bool operator==(const FilePixelFormat&) const = default;

    Word flags = 0;
    Word code = 0;
    Word bitsPerPixel = 0;
    Masks masks = {};
};

// Has the layout of the file from its first byte on, so fields must not be reordered or resized.
// The defaults serve `HeaderOf`; `Take` overwrites them all.
struct FileHeader {
    enum : Word { BasicFields = 0x1007, PitchField = 0x8, LevelsField = 0x20000, DepthField = 0x800000 };
    enum : Word { Complex = 0x8, Texture = 0x1000, HasLevels = 0x400000 };
    enum : Word { Cube = 0x200, AllFaces = 0xfc00, Volume = 0x200000 };

    Word magic = FourCC("DDS ");
    Word size = 124;
    Word fields = BasicFields | PitchField | LevelsField;
    Word height = 0;
    Word width = 0;
    Word pitch = 0;
    Word depth = 0;
    Word levels = 0;
    Word reserved[11] = {};
    Word pixelFormatSize = 32;
    FilePixelFormat pixelFormat;
    Word traits = Texture;
    Word shape = 0;
    Word unused[3] = {};
};
static_assert(sizeof(FileHeader) == 128);

/// Follows the header when the pixel format's code is kExtended.
struct ExtendedHeader {
    enum : Word { Flat = 3, Volume = 4 };
    enum : Word { Cube = 0x4 };

    Word format = 0;
    Word dimension = Flat;
    Word flags = 0;
    Word arraySize = 1;
    Word alphaMode = 0;
};

constexpr Word kExtended = FourCC("DX10");

constexpr FilePixelFormat Coded(Word code) {
    return {FilePixelFormat::ByCode, code};
}

constexpr FilePixelFormat Colors(Word bits, const Masks& masks) {
    return {FilePixelFormat::Color | (masks[3] ? FilePixelFormat::HasAlpha : Word(0)), 0, bits, masks};
}

enum class EPacking { Plain, Masked, DXT1, DXT3, DXT5 };

struct Encoding {
    EFormat format; ///< Of the decoded image.
    FilePixelFormat inHeader;
    // 0 where a row has no number for the extended header; `EncodingOf` does not search this
    // column for 0.
    Word inExtendedHeader = 0;
    EPacking packing = EPacking::Plain;
};

// A format is written by its first row.
constexpr Encoding kEncodings[] = {
    {EFormat::B8G8R8A8, Colors(32, {0xff0000, 0xff00, 0xff, 0xff000000}), 87},
    {EFormat::B8G8R8X8, Colors(32, {0xff0000, 0xff00, 0xff, 0}), 88},
    {EFormat::R8G8B8A8, Colors(32, {0xff, 0xff00, 0xff0000, 0xff000000}), 28},
    {EFormat::R8G8B8X8, Colors(32, {0xff, 0xff00, 0xff0000, 0})},
    {EFormat::R8G8, Colors(16, {0xff, 0xff00, 0, 0}), 49},
    {EFormat::R8, Colors(8, {0xff, 0, 0, 0}), 61},
    {EFormat::A8, {FilePixelFormat::AlphaOnly, 0, 8, {0, 0, 0, 0xff}}, 65},
    {EFormat::L8, {FilePixelFormat::Grey, 0, 8, {0xff, 0, 0, 0}}},
    {EFormat::R16G16B16A16, Coded(36), 11},
    {EFormat::R16Float, Coded(111), 54},
    {EFormat::R16G16Float, Coded(112), 34},
    {EFormat::R16G16B16A16Float, Coded(113), 10},
    {EFormat::R32Float, Coded(114), 41},
    {EFormat::R32G32Float, Coded(115), 16},
    {EFormat::R32G32B32Float, Coded(kExtended), 6},
    {EFormat::R32G32B32A32Float, Coded(116), 2},
    {EFormat::B8G8R8A8, Coded(FourCC("DXT1")), 71, EPacking::DXT1},
    {EFormat::B8G8R8A8, Coded(FourCC("DXT3")), 74, EPacking::DXT3},
    {EFormat::B8G8R8A8, Coded(FourCC("DXT5")), 77, EPacking::DXT5},
};

template <class Key>
std::optional<Encoding> FindEncoding(const Key& key, Key Encoding::* column) {
    const auto row = std::ranges::find(kEncodings, key, column);
    return row == std::end(kEncodings) ? std::nullopt : std::optional(*row);
}

// Goes by the extended header's number if there is one, else by the code, else by the masks. The
// masks are compared field by field with the table, so the copy in `format` is tidied first.
std::optional<Encoding> EncodingOf(FilePixelFormat format, const ExtendedHeader& extended) {
    if (extended.format != 0) return FindEncoding(extended.format, &Encoding::inExtendedHeader);
    if (format.flags & FilePixelFormat::ByCode)
        return format.code == kExtended ? std::nullopt : FindEncoding(Coded(format.code), &Encoding::inHeader);

    // An alpha mask without a flag for it is dropped: the masks of B8G8R8A8 with the `Color` flag
    // alone match the B8G8R8X8 row.
    if (!(format.flags & (FilePixelFormat::HasAlpha | FilePixelFormat::AlphaOnly))) format.masks[3] = 0;
    if (const auto exact = FindEncoding(format, &Encoding::inHeader)) return exact;

    const Word known = FilePixelFormat::Color | FilePixelFormat::Grey | FilePixelFormat::AlphaOnly;
    const Word bits = format.bitsPerPixel;
    // Other masked layouts are unpacked if a pixel is one to four whole bytes, since `TakeBits`
    // reads bytes. A 16-bit 565 format has no row and ends up as `Masked`.
    if (!(format.flags & known) || bits == 0 || bits > 32 || bits % 8 != 0) return std::nullopt;
    return Encoding{EFormat::B8G8R8A8, format, 0, EPacking::Masked};
}

// Reads up to eight bytes, lowest first, and moves `data` past them, which is how the callers walk
// through the pixels. It checks no end: `TakeImage` has compared the total beforehand.
std::uint64_t TakeBits(const char*& data, std::size_t byteCount) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, data, byteCount);
    data += byteCount;
    return bits;
}

// Dividing by the mask cancels its position, so no shift is needed: with mask 0x07e0, bits 0x0400
// give 1024 / 2016, about 0.51. A zero mask leaves 0 for a colour and 1 for alpha.
vec4f Unmask(std::uint64_t bits, const Masks& masks) {
    vec4f color(0, 0, 0, 1);
    for (int i = 0; i < vec4f::kSize; ++i)
        if (masks[i] != 0) color[i] = float(bits & masks[i]) / float(masks[i]);
    return color;
}

void UnpackMasked(const char* data, const FilePixelFormat& format, PixelImage& image) {
    Masks masks = format.masks;
    // The one mask of a grey format serves all three colours, else the picture would come out red.
    if (format.flags & FilePixelFormat::Grey) masks[1] = masks[2] = masks[0];

    for (int z = 0; z < image.depth; ++z)
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x)
                WritePixel(image, x, y, z, Unmask(TakeBits(data, format.bitsPerPixel / 8), masks));
}

// Compressed images consist of blocks of 4 x 4 pixels: eight bytes of colour, after eight of alpha unless DXT1.
constexpr int kBlockSide = 4;
using Block = std::array<vec4f, kBlockSide * kBlockSide>;

// Two end colours, then a two-bit palette index for each pixel. In DXT1 the order of the ends
// chooses the palette: 0xf800 before 0x001f gives two mixtures of red and blue, the reverse gives
// one in the middle and an entry for cut-out pixels. With `mayCutOut` false the order does not
// matter.
Block TakeColorBlock(const char*& data, bool mayCutOut) {
    constexpr Masks kEndColor{0xf800, 0x07e0, 0x001f, 0};
    const auto first = TakeBits(data, 2);
    const auto second = TakeBits(data, 2);
    const vec4f a = Unmask(first, kEndColor);
    const vec4f b = Unmask(second, kEndColor);
    const auto palette = mayCutOut && first <= second ? std::array{a, b, Lerp(a, b, 0.5f), vec4f()}
                                                      : std::array{a, b, Lerp(a, b, 1.0f / 3), Lerp(a, b, 2.0f / 3)};

    const auto indices = TakeBits(data, 4);
    Block block;
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = palette[indices >> 2 * i & 3];
    return block;
}

// Two end values of eight bits, then 16 indices of three; pixel 15 has bits 61 to 63. If the first
// end is greater, indices 2 to 7 are steps between the two: ends 1 and 0 give 6/7 at index 2.
// Otherwise 2 to 5 are steps, and 6 and 7 stand for exactly 0 and 1.
float InterpolatedAlpha(std::uint64_t bits, std::size_t pixel) {
    const float a = float(bits & 0xff) / 255;
    const float b = float(bits >> 8 & 0xff) / 255;
    const int index = int(bits >> (16 + 3 * pixel) & 7);
    if (index < 2) return index == 0 ? a : b;
    if (a > b) return std::lerp(a, b, float(index - 1) / 7);
    return index < 6 ? std::lerp(a, b, float(index - 1) / 5) : float(index - 6);
}

Block TakeBlock(const char*& data, EPacking packing) {
    if (packing == EPacking::DXT1) return TakeColorBlock(data, true);

    // Alpha lies before colour, so it must be taken first. DXT3 has four bits a pixel, where 0xf /
    // 15 gives 1.
    const auto alpha = TakeBits(data, 8);
    Block block = TakeColorBlock(data, false);
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i].w = packing == EPacking::DXT3 ? float(alpha >> 4 * i & 0xf) / 15 : InterpolatedAlpha(alpha, i);
    return block;
}

void PlaceBlock(const Block& block, const vec3i& corner, PixelImage& image) {
    for (int y = 0; y < std::min(kBlockSide, image.height - corner.y); ++y)
        for (int x = 0; x < std::min(kBlockSide, image.width - corner.x); ++x)
            WritePixel(image, corner.x + x, corner.y + y, corner.z, block[y * kBlockSide + x]);
}

// Takes whole blocks even where they reach past the edge, which keeps `data` in step with
// `StoredBytes`; `PlaceBlock` drops the surplus. At width 5 the second block starts at x = 4 and
// only its first column is kept.
void UnpackBlocks(const char* data, EPacking packing, PixelImage& image) {
    for (int z = 0; z < image.depth; ++z)
        for (int y = 0; y < image.height; y += kBlockSide)
            for (int x = 0; x < image.width; x += kBlockSide)
                PlaceBlock(TakeBlock(data, packing), {x, y, z}, image);
}

std::size_t StoredBytes(const Encoding& encoding, const vec3i& size) {
    const std::size_t pixels = std::size_t(size.x) * size.y * size.z;
    if (encoding.packing == EPacking::Plain)
        return pixels * AFormatConvertor::FormatsTable(encoding.format).BytesPerPixel();
    if (encoding.packing == EPacking::Masked) return pixels * encoding.inHeader.bitsPerPixel / 8;

    // Partly filled blocks are stored whole: 5 x 5 pixels take 2 x 2 blocks, 32 bytes in DXT1 and
    // 64 otherwise.
    const auto blocks = [](int extent) { return std::size_t(extent + kBlockSide - 1) / kBlockSide; };
    return blocks(size.x) * blocks(size.y) * size.z * (encoding.packing == EPacking::DXT1 ? 8 : 16);
}

std::optional<PixelImage> TakeImage(std::string_view& bytes, const Encoding& encoding, const vec3i& size) {
    const std::size_t stored = StoredBytes(encoding, size);
    // Compared before the image is made, so that a short file claims no memory for pixels it
    // lacks.
    if (bytes.size() < stored) return std::nullopt;

    PixelImage image(size.x, size.y, size.z, encoding.format);
    // Bytes, not text, and at least `stored` of them.
    // NOLINTBEGIN(bugprone-suspicious-stringview-data-usage)
    if (encoding.packing == EPacking::Plain)
        std::memcpy(image.bytes.data(), bytes.data(), stored);
    else if (encoding.packing == EPacking::Masked)
        UnpackMasked(bytes.data(), encoding.inHeader, image);
    else
        UnpackBlocks(bytes.data(), encoding.packing, image);
    // NOLINTEND(bugprone-suspicious-stringview-data-usage)
    bytes.remove_prefix(stored);
    return image;
}

template <class Record>
bool Take(std::string_view& bytes, Record& record) {
    if (bytes.size() < sizeof record) return false;
    std::memcpy(&record, bytes.data(), sizeof record); // NOLINT(bugprone-suspicious-stringview-data-usage): bytes
    bytes.remove_prefix(sizeof record);
    return true;
}

std::optional<TextureDesc> ShapeOf(const FileHeader& header, const ExtendedHeader& extended) {
    const bool cube = header.shape & FileHeader::Cube || extended.flags & ExtendedHeader::Cube;
    const bool volume = header.shape & FileHeader::Volume || extended.dimension == ExtendedHeader::Volume;
    const Word depth = volume ? header.depth : 1;
    // Checked while still unsigned, so that the sides fit the casts to `int` below. `depth` is the
    // header's for volumes alone; other files may have anything in that field.
    if (!IsSaneImageSize(header.width, header.height, depth) || extended.arraySize > 1) return std::nullopt;
    if (cube && (volume || header.width != header.height)) return std::nullopt;

    TextureDesc desc{.width = int(header.width), .height = int(header.height), .depth = int(depth)};
    desc.type = cube ? EBitmapType::Cube : volume ? EBitmapType::Volume : EBitmapType::Texture2D;
    // Compared unsigned too, so a huge count cannot turn negative. A count of 0 is read as one
    // level.
    if (header.levels > Word(desc.FullLevelCount())) return std::nullopt;
    desc.levels = std::max(int(header.levels), 1);
    return desc;
}

// Needs at least one image, for the pitch; `EncodeDDS` makes sure of it.
FileHeader HeaderOf(const ImageSet& set, const Encoding& encoding) {
    FileHeader header;
    header.width = Word(set.desc.width);
    header.height = Word(set.desc.height);
    header.pitch = Word(set.images.front().RowPitch());
    header.levels = Word(set.desc.levels);
    header.pixelFormat = encoding.inHeader;

    if (set.desc.type == EBitmapType::Cube) header.shape = FileHeader::Cube | FileHeader::AllFaces;
    if (set.desc.type == EBitmapType::Volume) {
        header.shape = FileHeader::Volume;
        header.fields |= FileHeader::DepthField;
        header.depth = Word(set.desc.depth);
    }
    if (set.desc.levels > 1) header.traits |= FileHeader::HasLevels;
    if (set.desc.levels > 1 || header.shape != 0) header.traits |= FileHeader::Complex;
    return header;
}

} // namespace

std::optional<ImageSet> DecodeDDS(std::string_view bytes, std::string& reason) {
    const auto refuse = [&](const char* why) {
        reason = why;
        return std::nullopt;
    };

    FileHeader header;
    ExtendedHeader extended;
    if (!Take(bytes, header) || header.size != FileHeader().size) return refuse("the header is damaged");
    const bool isExtended = header.pixelFormat.flags & FilePixelFormat::ByCode && header.pixelFormat.code == kExtended;
    if (isExtended && !Take(bytes, extended)) return refuse("the header is damaged");

    const auto encoding = EncodingOf(header.pixelFormat, extended);
    if (!encoding) return refuse("the pixel format is not supported");
    const auto desc = ShapeOf(header, extended);
    if (!desc) return refuse("the size or shape is not supported");

    ImageSet set;
    set.desc = *desc;
    set.desc.format = encoding->format;
    for (int i = 0; i < desc->FaceCount() * desc->levels; ++i) {
        // Each face lies with all its levels before the next, so the remainder is the level: with
        // 3 levels, image 4 is level 1 of face 1.
        auto image = TakeImage(bytes, *encoding, LevelSize(*desc, i % desc->levels));
        if (!image) return refuse("the file is cut short");
        set.images.push_back(std::move(*image));
    }
    return set;
}

// Apart from the pitch, the header's sizes come from `set.desc`, so the images must agree with it
// in count, order, size and format.
std::optional<std::string> EncodeDDS(const ImageSet& set) {
    const auto encoding = FindEncoding(set.desc.format, &Encoding::format);
    if (!encoding || set.images.empty()) return std::nullopt;

    std::string bytes;
    const auto append = [&](const void* data, std::size_t size) { bytes.append(static_cast<const char*>(data), size); };

    const FileHeader header = HeaderOf(set, *encoding);
    append(&header, sizeof header);
    if (header.pixelFormat.code == kExtended) {
        ExtendedHeader extended{encoding->inExtendedHeader};
        if (set.desc.type == EBitmapType::Volume) extended.dimension = ExtendedHeader::Volume;
        if (set.desc.type == EBitmapType::Cube) extended.flags = ExtendedHeader::Cube;
        append(&extended, sizeof extended);
    }
    for (const PixelImage& image : set.images)
        append(image.bytes.data(), image.bytes.size());
    return bytes;
}

} // namespace QEL::Devices
