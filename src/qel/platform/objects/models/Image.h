#pragma once

#include <qel/platform/objects/Format.h>
#include <qel/platform/objects/models/curves/Curve.h>
#include <qel/platform/objects/models/surfaces/Surface.h>

namespace QEL::Objects {

/// Which picture an image shows, and how: a file, or else pixels in memory. Shared between images, and not to be
/// changed once one of them is drawn.
class ImageSource final : public Prototype<ImageSource, ARefCounted, "ImageSource"> {
public:
    /// Whether the two show the same picture in the same way.
    bool operator==(const ImageSource& other) const;

    /// The image file, or null. Only images with a name are drawn as instances.
    const UString* name = nullptr;
    /// The key under which devices keep the texture made from the pixels; empty for none.
    KString textureName;

    /// Rows without gaps, the top one first.
    std::vector<std::uint8_t> pixels;
    int width = 0;
    int height = 0;
    int depth = 1;
    EFormat format = EFormat::B8G8R8A8;
    /// The kind of texture that the pixels make, as the device numbers them; 0 for a flat one.
    std::uint32_t bitmapType = 0;

    bool hasAlpha = false;
    /// The picture is multiplied by the effect's colour, or else replaces it. With neither, the effect decides.
    bool modulate = false;
    bool replace = false;
};

/// A picture laid on a surface, or within a closed outline.
template <class T>
class Image final : public Prototype<Image<T>, ARefCounted, ByPrecision<T>("Image<float>", "Image<double>")> {
public:
    Image() = default;
    Image(AutoPtr<Surface<T>> surface, AutoPtr<ImageSource> source)
        : mSurface(std::move(surface)), mSource(std::move(source)) {}
    Image(AutoPtr<Curve<T>> outline, AutoPtr<ImageSource> source)
        : mOutline(std::move(outline)), mSource(std::move(source)) {}

    /// Each of the three may be null.
    Surface<T>* Geometry() const { return mSurface.Get(); }
    Curve<T>* Outline() const { return mOutline.Get(); }
    ImageSource* Source() const { return mSource.Get(); }

    /// In model coordinates.
    SBox3 BoundingBox() const;

    /// Appends the surface's triangles, with its own counts times `detail`, relative to `origin`. False without any.
    bool GetSamplePoints(IVertexBufferBuilder& vertices, IIndexBufferBuilder& indices, float detail,
                         const vec3d& origin) const;

private:
    AutoPtr<Surface<T>> mSurface;
    AutoPtr<Curve<T>> mOutline;
    AutoPtr<ImageSource> mSource;
};

} // namespace QEL::Objects
