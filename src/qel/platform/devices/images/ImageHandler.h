#pragma once

#include <qel/platform/devices/images/ImageCodecs.h>
#include <qel/platform/objects/Core.h>
#include <qel/platform/objects/math/Vector.h>

namespace QEL::Devices {

class ATarget;

/// A picture in main memory that is shared by reference, such as the result of tiled drawing. Not synchronised.
class RasterImage : public Prototype<RasterImage, ARefCounted, "RasterImage"> {
public:
    explicit RasterImage(PixelImage pixels) : mPixels(std::move(pixels)) {}

    int Width() const { return mPixels.width; }
    int Height() const { return mPixels.height; }
    vec2i Size() const { return {Width(), Height()}; }
    EFormat Format() const { return mPixels.format; }

    const PixelImage& Pixels() const { return mPixels; }
    PixelImage& Pixels() { return mPixels; }

private:
    PixelImage mPixels;
};

/// Moves pictures between targets, memory and files. Holds no state. Every failure is reported through `Sys::Error`.
class ImageHandler {
public:
    /// All zeros; null for an absurd size or a format that holds no colours.
    AutoPtr<RasterImage> CreateImage(int width, int height, EFormat format) const;

    /// The target's pixels after all that its device and the clones of that device have recorded; null when they cannot
    /// be read.
    AutoPtr<RasterImage> ImageFromTarget(const ATarget& target) const;

    /// Converts the format. What would lie outside either image is left out.
    void CopyRectangle(const RasterImage& source, const vec2i& from, const vec2i& size, RasterImage& destination,
                       const vec2i& to) const;

    /// A PNG, JPEG or DDS file, whatever its name.
    std::optional<ImageSet> Load(std::wstring_view path) const;

    bool SavePNG(const PixelImage& image, std::wstring_view path) const;
    bool SaveDDS(const ImageSet& set, std::wstring_view path) const;
};

} // namespace QEL::Devices
