/*
 * Converts, resamples and copies pixels by way of one common form, a float RGBA colour. LayoutOf
 * turns a format into a row of kLayouts, and Decode and Encode walk that row's channels, so a
 * format is supported once it has a row there. ConvertRun applies the pair to a stretch of pixels,
 * or copies bytes when both formats agree. Pixels are addressed as tightly packed, x fastest, then
 * y, then z. Nothing is shared between calls but constant tables.
 */
#include <qel/platform/devices/images/Pixels.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <string_view>

namespace QEL::Devices {
namespace {

enum class EChannelType { Byte, Word, Half, Float };

struct PixelLayout {
    EFormat format;
    EChannelType type;
    std::string_view channels; ///< In memory order; 'l' is grey and 'x' padding.

    // Word and Half both take two bytes and differ only in how LoadChannel and StoreChannel read
    // them.
    std::size_t ChannelBytes() const { return type == EChannelType::Byte ? 1 : type == EChannelType::Float ? 4 : 2; }
    std::size_t PixelBytes() const { return ChannelBytes() * channels.size(); }
};

constexpr PixelLayout kLayouts[] = {
    {EFormat::B8G8R8A8, EChannelType::Byte, "bgra"},
    {EFormat::R8G8B8A8, EChannelType::Byte, "rgba"},
    {EFormat::B8G8R8X8, EChannelType::Byte, "bgrx"},
    {EFormat::R8G8B8X8, EChannelType::Byte, "rgbx"},
    {EFormat::R8, EChannelType::Byte, "r"},
    {EFormat::A8, EChannelType::Byte, "a"},
    {EFormat::L8, EChannelType::Byte, "l"},
    {EFormat::R8G8, EChannelType::Byte, "rg"},
    {EFormat::R16G16B16A16, EChannelType::Word, "rgba"},
    {EFormat::R16Float, EChannelType::Half, "r"},
    {EFormat::R16G16Float, EChannelType::Half, "rg"},
    {EFormat::R16G16B16A16Float, EChannelType::Half, "rgba"},
    {EFormat::R32Float, EChannelType::Float, "r"},
    {EFormat::R32G32Float, EChannelType::Float, "rg"},
    {EFormat::R32G32B32Float, EChannelType::Float, "rgb"},
    {EFormat::R32G32B32A32Float, EChannelType::Float, "rgba"},
};

// Stands in for formats without a row in kLayouts. With no channels its pixels are zero bytes
// long, so Decode yields (0, 0, 0, 1) and Encode writes nothing.
constexpr PixelLayout kNoColors{EFormat::Unknown, EChannelType::Byte, ""};
constexpr vec4f kLuma{0.2126f, 0.7152f, 0.0722f, 0};

const PixelLayout& LayoutOf(EFormat format) {
    const auto layout = std::ranges::find(kLayouts, format, &PixelLayout::format);
    return layout == std::end(kLayouts) ? kNoColors : *layout;
}

// Multiplying by a power of two moves between the exponent biases of the two formats, denormal values included.
constexpr float kHalfToFloatScale = 0x1p112f;
constexpr int kDroppedMantissaBits = 13;
constexpr std::uint32_t kHalfSign = 0x8000;
constexpr std::uint32_t kHalfInfinity = 0x7c00;
constexpr float kLargestHalf = 65504.0f;

// Shifted by 13, the half's exponent and mantissa land in the float's fields, but the exponent is
// still biased by 15 instead of 127; the factor 2^112 makes up the difference. For 1.0, 0x3c00
// becomes 0x07800000, which is 2^-112, and the product is 1.
float HalfToFloat(std::uint16_t half) {
    const std::uint32_t magnitude = half & ~kHalfSign;
    float value = std::bit_cast<float>(magnitude << kDroppedMantissaBits) * kHalfToFloatScale;
    // The top exponent would otherwise scale to an ordinary number: 0x7c00 would come out as
    // 65536.
    if (magnitude == kHalfInfinity) value = std::numeric_limits<float>::infinity();
    if (magnitude > kHalfInfinity) value = std::numeric_limits<float>::quiet_NaN();
    return half & kHalfSign ? -value : value;
}

/// Saturates, since one infinite texel would spoil everything that is filtered with it.
std::uint16_t FloatToHalf(float value) {
    // NaN becomes zero. The upper clamp also keeps the rounding below from carrying into the
    // infinity code: 65504 gives 0x7bff.
    const float magnitude = std::isnan(value) ? 0.0f : std::min(std::abs(value), kLargestHalf);
    // Adds half of the last kept bit before the shift cuts off 13 bits, so ties round away from
    // zero. A carry out of the mantissa rightly raises the exponent.
    const std::uint32_t rounded =
        std::bit_cast<std::uint32_t>(magnitude / kHalfToFloatScale) + (1u << (kDroppedMantissaBits - 1));
    return std::uint16_t((std::signbit(value) ? kHalfSign : 0) | rounded >> kDroppedMantissaBits);
}

// Goes through memcpy because a channel's address in a byte buffer need not be aligned for T.
template <class T>
T Load(const std::byte* at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

template <class T>
void Store(std::byte* at, T value) {
    std::memcpy(at, &value, sizeof value);
}

template <class T>
float ToUnit(T value) {
    return float(value) / std::numeric_limits<T>::max();
}

template <class T>
T FromUnit(float value) {
    // The comparison is false for NaN as well, which therefore stores 0 and never reaches the
    // integer conversion. For a byte, 0.5 gives 127.5 and is stored as 128.
    return value > 0 ? T(std::lround(std::min(value, 1.0f) * std::numeric_limits<T>::max())) : T(0);
}

float LoadChannel(EChannelType type, const std::byte* at) {
    switch (type) {
    case EChannelType::Byte: return ToUnit(Load<std::uint8_t>(at));
    case EChannelType::Word: return ToUnit(Load<std::uint16_t>(at));
    case EChannelType::Half: return HalfToFloat(Load<std::uint16_t>(at));
    case EChannelType::Float: break;
    }
    return Load<float>(at);
}

void StoreChannel(EChannelType type, std::byte* at, float value) {
    switch (type) {
    case EChannelType::Byte: return Store(at, FromUnit<std::uint8_t>(value));
    case EChannelType::Word: return Store(at, FromUnit<std::uint16_t>(value));
    case EChannelType::Half: return Store(at, FloatToHalf(value));
    case EChannelType::Float: return Store(at, value);
    }
}

// Everything but r, g and b maps to alpha, so callers must deal with 'l' and 'x' first.
constexpr int ComponentOf(char channel) {
    return channel == 'r' ? 0 : channel == 'g' ? 1 : channel == 'b' ? 2 : 3;
}

vec4f Decode(const PixelLayout& layout, const std::byte* at) {
    // Channels that the format lacks keep these values: an R8 pixel reads as (r, 0, 0, 1), an A8
    // pixel as (0, 0, 0, a).
    vec4f color(0, 0, 0, 1);
    for (const char channel : layout.channels) {
        const float value = LoadChannel(layout.type, at);
        if (channel == 'l')
            color = {value, value, value, 1};
        else if (channel != 'x')
            color[ComponentOf(channel)] = value;
        at += layout.ChannelBytes();
    }
    return color;
}

void Encode(const PixelLayout& layout, std::byte* at, const vec4f& color) {
    for (const char channel : layout.channels) {
        // Grey is the weighted sum of red, green and blue, alpha having weight 0: pure green is
        // stored in L8 as 182, from 0.7152 * 255. Padding is filled with ones, so it reads as
        // opaque if taken for alpha.
        const float value = channel == 'l' ? Dot(color, kLuma) : channel == 'x' ? 1.0f : color[ComponentOf(channel)];
        StoreChannel(layout.type, at, value);
        at += layout.ChannelBytes();
    }
}

void ConvertRun(const PixelLayout& from, const std::byte* source, const PixelLayout& to, std::byte* destination,
                std::size_t count) {
    // Equal formats skip the float round trip, which keeps the bytes exact, NaN and infinite
    // halves included.
    if (from.format == to.format) {
        std::copy_n(source, count * from.PixelBytes(), destination);
        return;
    }
    for (std::size_t i = 0; i < count; ++i)
        Encode(to, destination + i * to.PixelBytes(), Decode(from, source + i * from.PixelBytes()));
}

// Widens before multiplying, so that large volumes do not overflow int. In an image 4 wide and 3
// high, (1, 2, 1) gives (1 * 3 + 2) * 4 + 1 = 21.
std::size_t PixelIndex(const PixelImage& image, const vec3i& at) {
    return (std::size_t(at.z) * std::size_t(image.height) + std::size_t(at.y)) * std::size_t(image.width) +
           std::size_t(at.x);
}

/// The source pixels under one new pixel: those that a box of the new pixel's size overlaps, and at least a whole
/// source pixel wide, which makes it a linear interpolation.
struct Footprint {
    int first = 0;
    std::vector<float> weights;
};

// Halving 4 pixels, index 0 covers 0 to 2 with weights 0.5 and 0.5. Doubling 2 pixels, index 1 has
// its centre at 0.75 and covers 0.25 to 1.25, with weights 0.75 and 0.25.
Footprint FootprintOf(int index, int sourceCount, int count) {
    const double scale = double(sourceCount) / count;
    const double centre = (index + 0.5) * scale;
    const double reach = std::max(scale, 1.0) / 2;
    const double low = std::max(centre - reach, 0.0);
    const double high = std::min(centre + reach, double(sourceCount));

    Footprint footprint{int(low), {}};
    // Dividing by the clipped width keeps the sum of the weights at 1 along the borders too. As
    // `high` is at most sourceCount, no weight falls beyond the last source pixel.
    for (int i = footprint.first; i < high; ++i)
        footprint.weights.push_back(float((std::min(high, i + 1.0) - std::max(low, double(i))) / (high - low)));
    return footprint;
}

// Changes one extent and keeps the others. The footprints depend only on the position along the
// axis, so they are worked out once and used for every line of pixels.
PixelImage ResampledAlong(const PixelImage& source, int axis, int count) {
    const PixelLayout& layout = LayoutOf(source.format);
    vec3i size = SizeOf(source);
    std::vector<Footprint> footprints;
    footprints.reserve(std::max(count, 0));
    for (int i = 0; i < count; ++i)
        footprints.push_back(FootprintOf(i, size[axis], count));

    // Takes a position in the result by value: its coordinate on the axis first picks the
    // footprint, then is overwritten to step through the source.
    const auto filtered = [&](vec3i at) {
        const Footprint& footprint = footprints[at[axis]];
        vec4f sum;
        at[axis] = footprint.first;
        for (const float weight : footprint.weights) {
            sum += Decode(layout, source.bytes.data() + PixelIndex(source, at) * layout.PixelBytes()) * weight;
            ++at[axis];
        }
        return sum;
    };

    // Must come after the footprints, which need the source's extent here.
    size[axis] = count;
    PixelImage result(size.x, size.y, size.z, source.format);
    std::byte* out = result.bytes.data();
    for (int z = 0; z < size.z; ++z)
        for (int y = 0; y < size.y; ++y)
            for (int x = 0; x < size.x; ++x, out += layout.PixelBytes())
                Encode(layout, out, filtered({x, y, z}));
    return result;
}

} // namespace

bool IsColorFormat(EFormat format) {
    return LayoutOf(format).format != EFormat::Unknown;
}

vec4f ReadPixel(const PixelImage& image, int x, int y, int z) {
    const PixelLayout& layout = LayoutOf(image.format);
    return Decode(layout, image.bytes.data() + PixelIndex(image, {x, y, z}) * layout.PixelBytes());
}

void WritePixel(PixelImage& image, int x, int y, int z, const vec4f& color) {
    const PixelLayout& layout = LayoutOf(image.format);
    Encode(layout, image.bytes.data() + PixelIndex(image, {x, y, z}) * layout.PixelBytes(), color);
}

PixelImage ConvertedImage(PixelImage image, EFormat format) {
    if (image.format == format) return image;

    PixelImage result(image.width, image.height, image.depth, format);
    // The position just past the last slice has the pixel count as its index, so the whole image
    // is converted as one run.
    ConvertRun(LayoutOf(image.format), image.bytes.data(), LayoutOf(format), result.bytes.data(),
               PixelIndex(image, {0, 0, image.depth}));
    return result;
}

PixelImage ResampledImage(PixelImage image, const vec3i& size) {
    // One axis after another gives the same box as a filter over all three at once, for far fewer
    // reads. Each pass stores its result in the image's own format, so integer formats round once
    // per resized axis.
    for (int axis = 0; axis < vec3i::kSize; ++axis)
        if (SizeOf(image)[axis] != size[axis]) image = ResampledAlong(image, axis, size[axis]);
    return image;
}

void CopyPixels(const PixelImage& source, const vec2i& from, const vec2i& size, PixelImage& destination,
                const vec2i& to) {
    // `begin` and `end` are offsets within the rectangle, so one clip serves both images. With
    // from.x -2, to.x 1, width 5, a source 10 wide and a destination 4 wide, they are 2 and 3:
    // source pixel 0 goes to destination pixel 3.
    const vec2i begin = Max(vec2i(), Max(-from, -to));
    const vec2i end = Min(size, Min(SizeOf(source).XY() - from, SizeOf(destination).XY() - to));
    // A negative width would turn into a huge count below. An empty height needs no test, as the
    // loop then does not run.
    if (begin.x >= end.x) return;

    const PixelLayout& in = LayoutOf(source.format);
    const PixelLayout& out = LayoutOf(destination.format);
    for (int y = begin.y; y < end.y; ++y)
        ConvertRun(in, source.Row(from.y + y) + std::size_t(from.x + begin.x) * in.PixelBytes(), out,
                   destination.Row(to.y + y) + std::size_t(to.x + begin.x) * out.PixelBytes(),
                   std::size_t(end.x - begin.x));
}

void CopyRows(const PixelImage& source, PixelImage& destination, int firstRow, int rows) {
    const auto rowsOf = [](const PixelImage& image) { return std::int64_t(image.height) * std::max(image.depth, 1); };
    // For 5 rows from a source of 4 into a destination of 8 from row 6 on, the count is min(5, 4,
    // 2) = 2. A negative firstRow is refused as a whole, not clipped.
    const std::int64_t count = std::min({std::int64_t(rows), rowsOf(source), rowsOf(destination) - firstRow});
    if (firstRow < 0 || count <= 0) return;

    const std::size_t length = std::min(source.RowPitch(), destination.RowPitch());
    // With equal pitches the rows follow each other alike in both images, so one copy does for
    // all.
    if (source.RowPitch() == destination.RowPitch()) {
        std::copy_n(source.Row(0), length * std::size_t(count), destination.Row(firstRow));
        return;
    }
    for (int y = 0; y < count; ++y)
        std::copy_n(source.Row(y), length, destination.Row(firstRow + y));
}

} // namespace QEL::Devices
