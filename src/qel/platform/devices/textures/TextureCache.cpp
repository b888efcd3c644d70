/*
 * Makes textures from image files or from pixels in memory and shares them by name. Files go
 * through Load, which puts the file and its fitting into a key; pixels may come with a key of the
 * caller's or without one. FindOrMake answers a known key from the cache and runs the given maker
 * for a new one. Both ways meet in Create, which settles the size, makes the texture and lets Fill
 * copy, pad or resample the images into it.
 */
#include <qel/platform/devices/textures/TextureCache.h>

#include <qel/platform/devices/device/AFormatConvertor.h>
#include <qel/platform/devices/device/AVirtualDevice.h>
#include <qel/platform/devices/images/ImageHandler.h>
#include <qel/platform/devices/images/Pixels.h>
#include <qel/platform/devices/system/FileHandler.h>
#include <qel/platform/devices/system/Sys.h>
#include <qel/platform/objects/strings/Format.h>

#include <algorithm>
#include <bit>

namespace QEL::Devices {

// What a caller asks for beyond the file itself. A request equal to these defaults is cached under
// the bare file path, so changing a default changes what that path stands for. Load's callers fill
// it by position, so the order of the fields matters.
struct TextureCache::Fitting {
    bool operator==(const Fitting&) const = default;

    EResizeMethod resize = EResizeMethod::None;
    int lod = ARenderTexture::kFullSize;
    int mipLevels = 1;
    EEnvMapType envMap = EEnvMapType::None;
};

namespace {

ETextureStatus Refuse(ETextureStatus status, std::wstring_view why) {
    Sys::Error(L"Cannot make the texture.", why);
    return status;
}

int LargestSide(const ADeviceCaps& caps, EBitmapType type) {
    if (type == EBitmapType::Cube) return caps.maxCubeSize;
    return type == EBitmapType::Volume ? caps.maxVolumeSize : caps.maxTextureSize;
}

int LongestSide(const vec3i& size) {
    return std::max({size.x, size.y, size.z});
}

// Pad rounds width and height up to powers of two, 100x60 to 128x64, and leaves the depth. Scale
// with lod 8 brings 1024x512 to 256x128; it keeps the proportions and does not enlarge, as the
// scale stops at 1. A negative lod leaves just the device's limit.
vec3i FittedSize(const vec3i& size, EResizeMethod resize, int lod, int largestSide) {
    if (resize == EResizeMethod::Pad)
        return {int(std::bit_ceil(unsigned(size.x))), int(std::bit_ceil(unsigned(size.y))), size.z};
    if (resize != EResizeMethod::Scale) return size;

    const double limit = lod < 0 ? largestSide : std::min(std::exp2(lod), double(largestSide));
    const double scale = std::min(limit / LongestSide(size), 1.0);
    // The half rounds to the nearest whole number. A 1024x1 image scaled to 256 would end with
    // height 0, hence the lower bound.
    return Max(vec3i(vec3d(size) * scale + vec3d(0.5, 0.5, 0.5)), vec3i(1, 1, 1));
}

/// The last row and column are repeated, so that filtering at the image's edge meets no foreign colour.
PixelImage PaddedImage(const PixelImage& image, const vec3i& size) {
    PixelImage padded(size.x, size.y, size.z, image.format);
    const std::size_t pixelBytes = image.RowPitch() / image.width;
    std::byte* out = padded.bytes.data();
    for (int z = 0; z < size.z; ++z) {
        for (int y = 0; y < size.y; ++y) {
            // Rows are counted through the slices. With 3 rows padded to 4, y = 3 reads row 2
            // again.
            const std::byte* row = image.Row(z * image.height + std::min(y, image.height - 1));
            out = std::copy_n(row, image.RowPitch(), out);
            for (int x = image.width; x < size.x; ++x)
                out = std::copy_n(row + image.RowPitch() - pixelBytes, pixelBytes, out);
        }
    }
    return padded;
}

// Flags are raised here but not lowered, so they add up over a cube's faces: one face with a
// transparent texel marks the whole texture.
void NoteAlpha(const PixelImage& image, ARenderTexture& texture) {
    if (!AFormatConvertor::FormatsTable(image.format).hasAlpha) return;

    const bool isByteQuad = image.format == EFormat::B8G8R8A8 || image.format == EFormat::R8G8B8A8;
    const PixelImage extracted = isByteQuad ? PixelImage() : ConvertedImage(image, EFormat::A8);
    const std::vector<std::byte>& bytes = isByteQuad ? image.bytes : extracted.bytes;
    const std::size_t stride = isByteQuad ? 4 : 1;
    // Alpha is the last byte of a quad, so the walk visits bytes 3, 7, 11 and so on; the A8 copy
    // is read byte by byte. 0 counts as zero, 1 to 254 as transparent, and 255 raises nothing.
    for (std::size_t i = stride - 1; i < bytes.size(); i += stride) {
        if (bytes[i] == std::byte{0})
            texture.HasZeroAlpha(true);
        else if (bytes[i] != std::byte{0xff})
            texture.HasTransparentAlpha(true);
    }
    texture.HasAlpha(texture.HasZeroAlpha() || texture.HasTransparentAlpha());
}

void Fill(ASimpleTexture& texture, ImageSet source) {
    const vec3i size = texture.Dimension();
    for (int face = 0; face < source.desc.FaceCount(); ++face) {
        // Images are stored face by face with their levels: with 3 levels, face 2 starts at image
        // 6.
        PixelImage* levels = &source.images[std::size_t(face) * source.desc.levels];
        // Has to come before the writes below, which move the image away.
        NoteAlpha(levels[0], texture);

        // The source's own levels fit only a texture of unchanged size. Otherwise level 0 alone is
        // converted and CompleteLevels filters the rest from it.
        if (SizeOf(levels[0]) == size) {
            for (int level = 0; level < std::min(source.desc.levels, texture.MipLevels()); ++level)
                texture.Write(std::move(levels[level]), level, face);
        } else if (texture.ResizeMethod() == EResizeMethod::Pad) {
            texture.Write(PaddedImage(levels[0], size), 0, face);
        } else {
            texture.Write(ResampledImage(std::move(levels[0]), size), 0, face);
        }
    }
    texture.CompleteLevels();
}

TextureDesc ShapeOf(const TextureAttribute& attribute) {
    const EBitmapType type = attribute.type;
    const bool isKnown = type == EBitmapType::Texture1D || type == EBitmapType::Cube || type == EBitmapType::Volume;
    // An unknown type is taken as a flat texture; a height or depth that the type has no use for
    // becomes 1, whatever the caller passed.
    return {.type = isKnown ? type : EBitmapType::Texture2D,
            .format = attribute.format,
            .width = attribute.width,
            .height = type == EBitmapType::Texture1D ? 1 : attribute.height,
            .depth = type == EBitmapType::Volume ? attribute.depth : 1};
}

bool IsWellFormed(const TextureDesc& desc) {
    return IsColorFormat(desc.format) && IsSaneImageSize(desc.width, desc.height, desc.depth) &&
           (desc.type != EBitmapType::Cube || desc.width == desc.height);
}

/// False when the pitches would make rows or slices overlap.
bool CopyImages(const TextureAttribute& attribute, const std::byte* pixels, ImageSet& set) {
    const TextureDesc& desc = set.desc;
    const std::int64_t rowBytes =
        std::int64_t(desc.width) * AFormatConvertor::FormatsTable(desc.format).BytesPerPixel();
    // A pitch of 0 stands for tightly packed: 100 pixels of 4 bytes give 400. The arithmetic is
    // 64-bit, since a pitch times a height can pass the range of int.
    const std::int64_t rowPitch = attribute.rowPitch != 0 ? attribute.rowPitch : rowBytes;
    const std::int64_t slicePitch = attribute.slicePitch != 0 ? attribute.slicePitch : rowPitch * desc.height;
    if (rowPitch < rowBytes || slicePitch < rowPitch * desc.height) return false;

    // A cube has depth 1 and a volume one face, so face + z counts the slices in either case.
    for (int face = 0; face < desc.FaceCount(); ++face) {
        std::byte* out = set.images.emplace_back(desc.width, desc.height, desc.depth, desc.format).bytes.data();
        for (int z = 0; z < desc.depth; ++z)
            for (int y = 0; y < desc.height; ++y)
                out = std::copy_n(pixels + (face + z) * slicePitch + y * rowPitch, rowBytes, out);
    }
    return true;
}

} // namespace

// `make` has to leave a texture behind when it returns Success. A failure enters nothing, so the
// next request for the key tries again.
template <class Maker>
ETextureStatus TextureCache::FindOrMake(std::wstring_view key, AutoPtr<ASimpleTexture>& texture, const Maker& make) {
    const UString* name = Intern(key);
    texture = InterfaceCast<ASimpleTexture>(Find(name));
    if (texture) return ETextureStatus::Success;

    // Made outside the lock, so that decoding one image holds up no other thread; the first to finish is kept.
    if (const ETextureStatus status = make(); status != ETextureStatus::Success) return status;
    texture->Name(name);

    // Looked up again, since another thread may have added the same key meanwhile. The lock spans
    // the search and the adding, so that two threads cannot both find the key missing.
    const std::lock_guard lock(Mutex());
    if (auto rival = InterfaceCast<ASimpleTexture>(Find(name)))
        texture = std::move(rival);
    else
        Add(*texture);
    return ETextureStatus::Success;
}

ETextureStatus TextureCache::Acquire(AutoPtr<ASimpleTexture>& texture, const UString* path, EResizeMethod resize,
                                     int lod, int mipLevels) {
    return Load(path, {resize, lod, mipLevels}, texture);
}

ETextureStatus TextureCache::AcquireEnvironmentMap(AutoPtr<ASimpleTexture>& texture, const UString* path,
                                                   EEnvMapType type, EResizeMethod resize, int mipLevels) {
    return Load(path, {resize, ARenderTexture::kFullSize, mipLevels, type}, texture);
}

ETextureStatus TextureCache::Acquire(const TextureAttribute& attribute, const void* pixels, EResizeMethod resize,
                                     AutoPtr<ASimpleTexture>& texture) {
    texture.Reset();
    ImageSet source;
    source.desc = ShapeOf(attribute);
    if (!IsWellFormed(source.desc)) return Refuse(ETextureStatus::BadImage, L"The size or format is invalid.");
    // Null pixels leave the set without images, and the texture then stays all zeros.
    if (pixels && !CopyImages(attribute, static_cast<const std::byte*>(pixels), source))
        return Refuse(ETextureStatus::BadImage, L"A pitch is too small.");

    return Create(std::move(source), {.resize = resize, .mipLevels = attribute.mipLevels}, texture);
}

ETextureStatus TextureCache::Acquire(std::wstring_view key, const TextureAttribute& attribute, const void* pixels,
                                     EResizeMethod resize, AutoPtr<ASimpleTexture>& texture) {
    // For a key already in the cache the attribute, pixels and resize method are not looked at, so
    // the key must stand for all three.
    const auto make = [&] { return Acquire(attribute, pixels, resize, texture); };
    return key.empty() ? make() : FindOrMake(key, texture, make);
}

void TextureCache::Add(ARenderTexture& texture) {
    if (!TextOf(texture.Name()).empty()) Add(texture.Name(), &texture);
}

bool TextureCache::Remove(const ARenderTexture& texture) {
    const std::lock_guard lock(Mutex());
    // Compared by address, so a texture whose name now belongs to another does not throw that one
    // out.
    return Find(texture.Name()) == &texture && Remove(texture.Name());
}

ETextureStatus TextureCache::Load(const UString* path, const Fitting& fitting, AutoPtr<ASimpleTexture>& texture) {
    texture.Reset();
    const KString file = Sys::FileHandler().Find(TextOf(path), EFileKind::Image);
    if (file.empty()) return ETextureStatus::NotFound;

    const KString variant = Format(L"?resize=%d&lod=%d&levels=%d&map=%d", ToUnderlying(fitting.resize), fitting.lod,
                                   fitting.mipLevels, ToUnderlying(fitting.envMap));
    return FindOrMake(fitting == Fitting() ? file : file + variant, texture, [&] {
        auto source = Sys::ImageHandler().Load(file);
        if (!source) return ETextureStatus::BadImage;

        const EBitmapType mapShape = fitting.envMap == EEnvMapType::Cube ? EBitmapType::Cube : EBitmapType::Texture2D;
        if (fitting.envMap != EEnvMapType::None && source->desc.type != mapShape)
            return Refuse(ETextureStatus::BadImage, file + L" does not hold that kind of environment map.");

        const ETextureStatus status = Create(std::move(*source), fitting, texture);
        // Null when Create refused. The path is kept here without the variant, which stays in the
        // texture's name.
        if (texture) texture->FileName(Intern(file));
        return status;
    });
}

ETextureStatus TextureCache::Create(ImageSet source, const Fitting& fitting, AutoPtr<ASimpleTexture>& texture) const {
    TextureDesc desc = source.desc;
    const int largestSide = LargestSide(mDevice.Caps(), desc.type);
    const vec3i size = FittedSize(LevelSize(desc, 0), fitting.resize, fitting.lod, largestSide);
    // Scale has already shrunk to the limit, so this refuses the other methods: with a limit of
    // 4096, padding takes 5000 to 8192, which is too large.
    if (LongestSide(size) > largestSide) return Refuse(ETextureStatus::TooLarge, L"It is too large for the device.");

    desc.width = size.x;
    desc.height = size.y;
    desc.depth = size.z;
    desc.levels = fitting.mipLevels;
    texture = Make<ASimpleTexture>(&mDevice, desc);
    texture->OriginalSize({source.desc.width, source.desc.height});
    // Set before Fill, which reads it to choose between padding and resampling.
    texture->ResizeMethod(fitting.resize);
    texture->LODValue(fitting.lod);
    texture->EnvMapType(fitting.envMap);

    // Without pixels there is no alpha to examine, so the format decides.
    if (source.images.empty())
        texture->HasAlpha(AFormatConvertor::FormatsTable(desc.format).hasAlpha);
    else
        Fill(*texture, std::move(source));
    return ETextureStatus::Success;
}

TextureCache& AVirtualDevice::Textures() const {
    return Cache<TextureCache>();
}

ETextureStatus AcquireTexture(AutoPtr<ASimpleTexture>& texture, AVirtualDevice& device, const UString* path,
                              EResizeMethod resize, int lod, int mipLevels) {
    return device.Textures().Acquire(texture, path, resize, lod, mipLevels);
}

} // namespace QEL::Devices
