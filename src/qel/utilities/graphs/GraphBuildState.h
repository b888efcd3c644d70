#pragma once

#include <cstdint>

namespace QEL::Utilities {

/// What a frame is to look like: the request for `ScriptFragmentHelper::MakeRenderingGraph`. Widths are in pixels, and
/// 0 leaves the thing out.
struct GraphBuildState {
    /// At most one kind, and either clear flag.
    enum EBackground : std::uint32_t {
        ClearDepth = 0x1,
        ClearStencil = 0x2,
        SolidColor = 0x4,
        Gradient = 0x8,
        Image = 0xC,
        PhysicalSky = 0x10,
        KindMask = 0x1C,
    };

    enum class EBeautyPass : int { None = 0, Draw3D = 1, Simple = 2, DepthOnly = 3 };

    /// On the shaded scene, before the lines are added, or on the whole image.
    enum class EStage : int { None = 0, Beauty = 1, Image = 2 };

    enum class EColourState : int { Colour = 0, Grey = 2 };

    std::uint32_t mBackground = 0;
    /// Ambient occlusion; only with a beauty pass.
    bool mSSAO = false;
    EBeautyPass mBeautyPass = EBeautyPass::None;
    float mBeautyBlurWidth = 0;
    /// Flat bands of colour; with `mMonochrome`, of ink.
    bool mPosterize = false;

    /// Of the lines where the items' object ids change.
    float mSilhouetteWidth = 0;
    /// Of the lines where normals or depths jump.
    float mEdgeWidth = 0;
    /// Anti-aliases the lines alone, unless `mFXAA` does that for the whole image.
    bool mSmoothEdges = false;

    /// Anything but 0 paints the image in brush strokes.
    std::uint64_t mStrokes = 0;
    float mImageBlurWidth = 0;
    /// Colour pencil; with `mMonochrome`, graphite.
    bool mPencil = false;
    bool mPastel = false;
    bool mMonochrome = false;
    /// Adds the monochrome pass even if it has nothing to do yet, for a host that switches it on later.
    bool mMonochromePass = false;
    bool mModifyHSV = false;
    EStage mContrastStage = EStage::None;
    EStage mFillContrastStage = EStage::None;
    bool mFXAA = false;

    /// Written by the builders: whether a pass has made the image grey.
    EColourState mColourState = EColourState::Colour;
};

} // namespace QEL::Utilities
