/*
 * Turns a formula into pixels: a texel's centre becomes a texture coordinate or a direction,
 * passes through the function's transform and is evaluated. Bake and BakeCube settle the kind of
 * texture and its size, and both end in BakeShape, which first looks in the device's texture cache
 * under the text from CacheKey. Without a match it evaluates the rows in parallel and hands them
 * to that cache, which makes the texture.
 */
#include <qel/platform/devices/textures/ATextureFunction.h>

#include <qel/platform/devices/device/AVirtualDevice.h>
#include <qel/platform/devices/images/Pixels.h>
#include <qel/platform/devices/textures/TextureCache.h>
#include <qel/platform/devices/textures/TextureInstance.h>
#include <qel/platform/objects/strings/Format.h>
#include <qel/platform/objects/strings/Numbers.h>
#include <qel/platform/objects/threads/Parallel.h>

#include <algorithm>

namespace QEL::Devices {
namespace {

// A volume of 256 a side costs 16.7 million evaluations, as many as a flat texture at
// kLargestSide.
constexpr int kLargestVolumeSide = 256;

// Coordinates (0, 0.5) give -z and (0.25, 0.5) give -x; y = 0 gives +y whatever x is, since the
// sine of fromTop is 0 there.
vec3f LatLongDirection(const vec2f& coordinates) {
    const float longitude = coordinates.x * kTwoPi<float>;
    const float fromTop = coordinates.y * kPi<float>;
    return {-std::sin(longitude) * std::sin(fromTop), std::cos(fromTop), -std::cos(longitude) * std::sin(fromTop)};
}

// Not of unit length: a face's centre has s = t = 0 and gives the bare axis, but a corner has
// length 1.73. The caller normalises.
vec3f CubeDirection(int face, const vec2f& coordinates) {
    const float s = 2 * coordinates.x - 1;
    const float t = 2 * coordinates.y - 1;
    const vec3f onFace[] = {{1, -t, -s}, {-1, -t, s}, {s, 1, t}, {s, -1, -t}, {s, -t, 1}, {-s, -t, -1}};
    return onFace[face];
}

// -0.25 becomes 0.75 when repeating and 0 when not; exactly 1 wraps to 0.
float IntoUnitRange(float coordinate, bool repeat) {
    return repeat ? coordinate - std::floor(coordinate) : std::clamp(coordinate, 0.0f, 1.0f);
}

int Side(int asked, int largest) {
    return std::min({asked < 1 ? ATextureFunction::kDefaultSide : asked, ATextureFunction::kLargestSide, largest});
}

} // namespace

AutoPtr<ASimpleTexture> ATextureFunction::Bake(AVirtualDevice& device, const vec3i& size) const {
    if (size.z > 1 && mDomain == ETextureDomain::Coordinates) {
        const int largest = std::min(device.Caps().maxVolumeSize, kLargestVolumeSide);
        return BakeShape(device, EBitmapType::Volume,
                         {Side(size.x, largest), Side(size.y, largest), Side(size.z, largest)});
    }
    const int largest = device.Caps().maxTextureSize;
    return BakeShape(device, EBitmapType::Texture2D, {Side(size.x, largest), Side(size.y, largest), 1});
}

AutoPtr<ASimpleTexture> ATextureFunction::BakeCube(AVirtualDevice& device, int side) const {
    side = Side(side, device.Caps().maxCubeSize);
    return BakeShape(device, EBitmapType::Cube, {side, side, 1});
}

AutoPtr<ASimpleTexture> ATextureFunction::BakeShape(AVirtualDevice& device, EBitmapType type, const vec3i& size) const {
    const KString key = CacheKey(type, size);
    auto texture = InterfaceCast<ASimpleTexture>(device.Textures().Find(Intern(key)));
    if (texture) return texture;

    const bool isCube = type == EBitmapType::Cube;
    const bool isMap = isCube || mDomain == ETextureDomain::Direction;
    const EFormat format = isMap ? EFormat::R16G16B16A16Float : EFormat::B8G8R8A8;
    // A cube's faces lie one after another like slices, which is how the cache reads them back.
    PixelImage slices(size.x, size.y, isCube ? TextureDesc::kCubeFaces : size.z, format);
    // Rows are counted through the slices: with 256 rows to a slice, row 600 is y = 88 of slice 2.
    ParallelFor(0, std::size_t(slices.height) * slices.depth, [&](std::size_t row) {
        const int y = int(row % size.y);
        const int slice = int(row / size.y);
        for (int x = 0; x < size.x; ++x) {
            const vec3f centre = (vec3f(vec3i(x, y, slice)) + vec3f(0.5f, 0.5f, 0.5f)) / vec3f(size);
            WritePixel(slices, x, y, slice, Evaluate(ArgumentAt(type, slice, centre)));
        }
    });

    // A map gets no levels: filtering across its seam would draw a line there.
    const TextureAttribute attribute{size.x, size.y, size.z, 0, 0, format, isMap ? 1 : kAllMipLevels, type};
    device.Textures().Acquire(key, attribute, slices.bytes.data(), EResizeMethod::None, texture);
    if (texture && isMap) texture->EnvMapType(isCube ? EEnvMapType::Cube : EEnvMapType::LatLong);
    return texture;
}

KString ATextureFunction::CacheKey(EBitmapType type, const vec3i& size) const {
    StringBuilder key = Format(L"function:%s:", mName);
    // With an empty key the cache makes the texture without entering it.
    if (!CreateKey(key)) return {};

    key += Format(L":%d:%d:%dx%dx%d:%d%d", ToUnderlying(mDomain), ToUnderlying(type), size.x, size.y, size.z,
                  int(mRepeatX), int(mRepeatY));
    // Whatever changes the pixels has to be in the key, or a bake would be answered with another
    // one's values.
    for (const auto& row : mTransform.m)
        for (const float value : row)
            key += L':' + ToText(value);
    return key;
}

vec3f ATextureFunction::ArgumentAt(EBitmapType type, int face, const vec3f& coordinates) const {
    if (type == EBitmapType::Cube)
        return Normalized(TransformVector(CubeDirection(face, coordinates.XY()), mTransform));
    if (mDomain == ETextureDomain::Direction)
        return Normalized(TransformVector(LatLongDirection(coordinates.XY()), mTransform));

    const vec3f point =
        TransformPoint(type == EBitmapType::Volume ? coordinates : vec3f(coordinates.XY(), 0), mTransform);
    // With an x scale of 2, x = 0.75 becomes 1.5 and wraps to 0.5, so the pattern appears twice. z
    // is neither wrapped nor clamped.
    return {IntoUnitRange(point.x, mRepeatX), IntoUnitRange(point.y, mRepeatY), point.z};
}

AutoPtr<ASimpleTexture> BuildProceduralTexture(AVirtualDevice& device, TextureInstance& instance, const vec3i& size) {
    if (!instance.TextureFunction()) return nullptr;

    // The default size of -1 ends as a flat 512 by 512, or less where the device allows less.
    auto texture = instance.TextureFunction()->Bake(device, size);
    if (!instance.TheTexture()) instance.BakedTexture(texture);
    return texture;
}

} // namespace QEL::Devices
