#pragma once

#include <qel/platform/devices/textures/ASimpleTexture.h>
#include <qel/platform/objects/memory/ResourceCache.h>

namespace QEL::Devices {

struct ImageSet;

enum class ETextureStatus {
    Success = 0,
    NotFound = 1, ///< No such file. The only failure that is not reported.
    BadImage = 2, ///< Damaged, or of a kind or format that cannot serve.
    TooLarge = 3, ///< For the device; `EResizeMethod::Scale` would make it fit.
};

/// Asks for every level down to a single texel.
inline constexpr int kAllMipLevels = 0;

/// Describes a texture, and the pixels in memory that it is made from.
struct TextureAttribute {
    int width = 0;
    int height = 0;
    int depth = 1;      ///< Read for a volume only.
    int rowPitch = 0;   ///< In bytes; 0 when rows have no gaps.
    int slicePitch = 0; ///< From one slice or cube face to the next; 0 when they have no gaps.
    EFormat format = EFormat::B8G8R8A8;
    int mipLevels = 1;
    EBitmapType type = EBitmapType::Texture2D; ///< Unknown counts as this.
};

/// Makes a device's textures, and keeps those that have a name. Every `Acquire` leaves `texture` null when it fails.
/// Thread-safe; threads that ask for the same texture at once all get the same object.
class TextureCache : public ResourceCache<ARenderTexture> {
public:
    explicit TextureCache(AVirtualDevice* device) : mDevice(*device) {}

    /// From an image file, which the file handler looks for; kept for each combination of arguments. `lod` limits the
    /// size when the method is `Scale`. Levels that the file lacks are filtered.
    ETextureStatus Acquire(AutoPtr<ASimpleTexture>& texture, const UString* path,
                           EResizeMethod resize = EResizeMethod::None, int lod = ARenderTexture::kFullSize,
                           int mipLevels = 1);

    /// The same; the file holds a cube for a cube map, and a flat image for the other kinds.
    ETextureStatus AcquireEnvironmentMap(AutoPtr<ASimpleTexture>& texture, const UString* path, EEnvMapType type,
                                         EResizeMethod resize = EResizeMethod::None, int mipLevels = 1);

    /// A new texture that is not kept. `pixels` hold level 0, top row first, and the other levels are filtered from
    /// it; null leaves all levels zero.
    ETextureStatus Acquire(const TextureAttribute& attribute, const void* pixels, EResizeMethod resize,
                           AutoPtr<ASimpleTexture>& texture);

    /// The texture kept under `key`, or else a new one that is kept there. An empty key keeps nothing.
    ETextureStatus Acquire(std::wstring_view key, const TextureAttribute& attribute, const void* pixels,
                           EResizeMethod resize, AutoPtr<ASimpleTexture>& texture);

    using ResourceCache::Add;
    using ResourceCache::Remove;
    /// Under its own name, in place of what has that name; a texture without a name is not kept.
    void Add(ARenderTexture& texture);
    /// False when this very texture is not kept under its name.
    bool Remove(const ARenderTexture& texture);

private:
    struct Fitting;

    ETextureStatus Load(const UString* path, const Fitting& fitting, AutoPtr<ASimpleTexture>& texture);
    ETextureStatus Create(ImageSet source, const Fitting& fitting, AutoPtr<ASimpleTexture>& texture) const;
    template <class Maker>
    ETextureStatus FindOrMake(std::wstring_view key, AutoPtr<ASimpleTexture>& texture, const Maker& make);

    AVirtualDevice& mDevice;
};

/// `TextureCache::Acquire` of the device's cache.
ETextureStatus AcquireTexture(AutoPtr<ASimpleTexture>& texture, AVirtualDevice& device, const UString* path,
                              EResizeMethod resize = EResizeMethod::None, int lod = ARenderTexture::kFullSize,
                              int mipLevels = 1);

} // namespace QEL::Devices
