#pragma once

#include <qel/platform/devices/device/resources/DeviceResource.h>
#include <qel/platform/devices/device/resources/Versioned.h>
#include <qel/platform/objects/Format.h>

#include <cstddef>
#include <vector>

namespace QEL::Devices {

using Objects::EFormat;

/// The shape of a raster. The values are stored in files.
enum class EBitmapType : std::uint32_t { Unknown = 0, Texture1D = 1, Texture2D = 3, Cube = 5, Volume = 6 };

/// The pixels of one level of one face: row 0 is the top, rows and slices have no gaps, channels are in format order.
struct PixelImage {
    PixelImage() = default;
    /// Filled with zeros.
    PixelImage(int width, int height, int depth, EFormat format);

    std::size_t RowPitch() const;
    std::size_t SlicePitch() const { return RowPitch() * std::size_t(height); }
    std::byte* Row(int y) { return bytes.data() + RowPitch() * std::size_t(y); }
    const std::byte* Row(int y) const { return bytes.data() + RowPitch() * std::size_t(y); }

    int width = 0;
    int height = 0;
    int depth = 0;
    EFormat format = EFormat::Unknown;
    std::vector<std::byte> bytes;
};

struct TextureDesc {
    static constexpr int kCubeFaces = 6; ///< In the order +x, -x, +y, -y, +z, -z.

    int FaceCount() const { return type == EBitmapType::Cube ? kCubeFaces : 1; }
    /// The number of levels down to a single texel.
    int FullLevelCount() const;
    /// An extent of level 0 at `level`.
    static int Reduced(int extent, int level) { return extent >> level > 0 ? extent >> level : 1; }

    bool operator==(const TextureDesc&) const = default;

    EBitmapType type = EBitmapType::Texture2D; ///< A 1D texture is sampled as a 2D texture of one row.
    EFormat format = EFormat::B8G8R8A8;
    int width = 1;
    int height = 1;
    int depth = 1;
    int levels = 1;
    int samples = 1;             ///< More than 1 for multisampled targets only.
    bool generateLevels = false; ///< The device filters the levels below 0 from level 0.
};

/// One version of a texture. What a device draws into it exists in that device's twin only, and is read by ReadBack.
class TextureData : public DeviceResource {
public:
    using Images = std::vector<std::shared_ptr<const PixelImage>>; ///< At face * levels + level.

    TextureData(const TextureDesc& desc, Images images) : mDesc(desc), mImages(std::move(images)) {}

    const TextureDesc& Desc() const { return mDesc; }
    const Images& AllImages() const { return mImages; }
    /// Null for an image that was never written: it holds zeros.
    const PixelImage* Image(int face, int level) const { return mImages[face * mDesc.levels + level].get(); }

private:
    const TextureDesc mDesc;
    const Images mImages;
};

/// The images behind a texture or target. They live in main memory, need no device, take no room until written, and
/// are copied on write, one image at a time: a recorded draw sees them as they were when it was recorded. Any number of
/// threads may read and draw while one edits. An edit discards what a device has drawn into the texture.
class TextureStorage : public Versioned<TextureData> {
public:
    /// Extents are raised to 1; a level count that is not positive or too large becomes the full chain.
    explicit TextureStorage(const TextureDesc& desc);

    const TextureDesc& Desc() const { return mDesc; }

    /// The current image, zeros if it was never written; null when there is no such face or level.
    std::shared_ptr<const PixelImage> Read(int face, int level) const;

    /// Replaces one image; false, and no change, unless it has that level's extents and the texture's format.
    bool Assign(int face, int level, PixelImage image);

    /// A private copy of one image to write into, or null when there is no such face or level. Draws see the old
    /// image until EndEdit. Several images may be open at once; opening one again answers the same copy.
    PixelImage* BeginEdit(int face, int level);
    void EndEdit(int face, int level);

private:
    bool Has(int face, int level) const;
    PixelImage BlankImage(int level) const;

    const TextureDesc mDesc;
    std::vector<std::unique_ptr<PixelImage>> mEdits;
};

} // namespace QEL::Devices
