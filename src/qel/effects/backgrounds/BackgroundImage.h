#pragma once

#include <qel/effects/backgrounds/IBackgroundPrimitive.h>
#include <qel/platform/devices/textures/ASimpleTexture.h>

#include <optional>

namespace QEL::Graphics {

/// "VE_BackgroundImage": a quad for the file "backgroundImagePath", to be drawn with "backgroundTexture" (null,
/// silently, when there is no such file) by the technique "backgroundTech". An image larger than the device holds is
/// shrunk to fit. Beyond its edges the image repeats only with "backgroundImageUseTiling" and not fitted to the screen;
/// otherwise its sampler clamps there, so that no edge of a stretched image takes on the colours of the opposite one.
///
/// With "backgroundImageFitToScreen" the image is stretched over the viewport, or with
/// "backgroundImageFixedAspectRatio" cropped to it. Otherwise it has its own size times "backgroundImageScale", lies
/// "backgroundImageOffset" pixels right of and below the centre, and repeats with "backgroundImageUseTiling". The scale
/// starts at 0, which shows nothing unless the image repeats: then it counts as 1. While a picture is drawn in tiles,
/// the whole of it counts as the viewport.
class BackgroundImage : public Prototype<BackgroundImage, IBackgroundPrimitive, "BackgroundImage"> {
public:
    BackgroundImage();

private:
    /// All that the vertices depend on.
    struct Placement {
        bool operator==(const Placement&) const = default;

        bool mFitToScreen = true;
        bool mFixedAspectRatio = false;
        bool mUseTiling = false;
        vec2f mOffset;
        vec2f mScale;
        vec2f mViewport;                 ///< Of the whole picture.
        std::optional<vec2f> mImageSize; ///< Nothing without an image, which then counts as large as the viewport.
        vec4f mTileTransform;
    };

    /// The part of the viewport that is drawn, and the part of the image shown there: fractions from the top left.
    struct Quad {
        _Box2 mScreen{0, 0, 1, 1};
        _Box2 mImage{0, 0, 1, 1};
    };

    class Layout;

    AutoPtr<SimpleMesh> SetMesh(const ADrawContext& context) override;
    void UpdateMesh(const ADrawContext& context, SimpleMesh& mesh) override;
    ALayout& Layout() override;

    void Load(AVirtualDevice& device);
    /// Hands on the image with the sampler for the tiling.
    void Publish(AVirtualDevice& device, bool tiling);
    /// With no picture yet.
    Placement ReadPlacement() const;
    static Quad CalculatePositionAndUV(const Placement& placement);

    KString mPath;
    AutoPtr<ASimpleTexture> mTexture;
    /// Nothing without an image.
    std::optional<vec2f> mImageSize;
    /// The tiling that the published texture is sampled for; nothing until it is published.
    std::optional<bool> mPublishedTiling;
    AutoPtr<class Layout> mLayout;
};

} // namespace QEL::Graphics
