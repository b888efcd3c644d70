#pragma once

#include <qel/platform/devices/device/targets/ATarget.h>
#include <qel/platform/devices/effects/EffectInstance.h>
#include <qel/platform/devices/fragments/AProcFragment.h>
#include <qel/platform/devices/textures/ASimpleTexture.h>
#include <qel/platform/devices/textures/TextureInstance.h>
#include <qel/toolkit/Forward.h>

namespace QEL::Graphics {

/// "IBLImageGeneratorFragment": convolves the environment "Cube" with Phong lobes, on the interpreter's device.
///
/// "GlossyVolumeMap" gets a latitude-longitude slice for each of "ShininessCount" exponents, in equal ratios from
/// "MinShininess" (at least 1) to "MaxShininess"; "DiffuseMap" repeats the first. "UseMRT" convolves four at a time.
/// An exponent above a quarter of the square of the map's height has a lobe narrower than the map resolves, and its
/// slice is that of this sharpest one: the environment as a mirror shows it.
/// Every texel sums the whole environment, so each step of "Dimension" costs sixteen times the last.
///
/// A run that fails reports nothing, and may leave unfilled maps in the outputs. Targets and states are always
/// restored.
class IBLImageGeneratorFragment
    : public Prototype<IBLImageGeneratorFragment, AProcFragment, "IBLImageGeneratorFragment"> {
public:
    enum class EDimensions : int { Size128x64 = 0, Size256x128 = 1, Size512x256 = 2, Size1024x512 = 3 };
    enum class EKeyType { Diffuse = 0, Glossy = 1, DirectionLookup = 2 };

    /// How the work for maps of one size is cut up. One draw computes a block of texels: each owns a tile of the
    /// convolution target, which a chain of halvings then sums.
    struct Layout {
        static constexpr int kConvolutionSide = 1024;

        explicit Layout(EDimensions dimension);

        vec2i mSize;
        vec2i mTiles; ///< The texels of a block.
        vec2i mBlocks;
        int mChainLength; ///< In targets, the convolution target included.
        /// The sharpest Phong lobe that the map's rows resolve, which a map of any higher exponent shows: its half
        /// width is about three quarters of a row. Narrower lobes fall between the texels of the environment, where
        /// weights normalised for the continuous lobe would brighten the map without bound.
        float mSharpestExponent;
    };

    IBLImageGeneratorFragment();

    bool Run(AnyPointer context) override;

    /// What the texture cache may know a map by, for the size and the levels of the last run.
    KString ComputeKey(EKeyType type) const;

    /// From `min` to `max` in equal ratios, or in equal steps. False, and no values, unless 0 <= min < max and count
    /// > 1.
    static bool CalcLogarithmicShininessValues(float min, float max, int count, std::vector<float>& values);
    static bool CalcLinearShininessValues(float min, float max, int count, std::vector<float>& values);

private:
    static constexpr int kMaxBatch = 4;
    static constexpr EFormat kMapFormat = EFormat::R16G16B16A16Float;

    using Targets = std::vector<AutoPtr<ATarget>>;

    /// What lasts for one run only.
    struct Workspace {
        AutoPtr<ATarget> mLatLong;
        Targets mChain;
        Targets mConvolutions; ///< The first is also that of the chain.
        Targets mLevels;
        AutoPtr<TextureInstance> mDirections;
        AutoPtr<EffectInstance> mLatLongEffect;
        AutoPtr<EffectInstance> mSumEffect;
        AutoPtr<EffectInstance> mCopyEffect;
        AutoPtr<ASimpleTexture> mGlossy;
        AutoPtr<ASimpleTexture> mDiffuse;
    };

    bool Init(ADrawContext& context);
    bool ReadSettings();
    bool AcquireEffects(AVirtualDevice& device);
    bool CreateTargets(AVirtualDevice& device);
    static bool AppendTarget(AVirtualDevice& device, const vec2i& size, Targets& targets);
    void ReleaseTargets();
    AutoPtr<TextureInstance> AcquireDirectionLookup(AVirtualDevice& device) const;
    AutoPtr<ASimpleTexture> GenerateDirectionLookupTexture(AVirtualDevice& device) const;
    bool CreateOutputs(AVirtualDevice& device);
    void SaveDiffuseMapToOutput(AVirtualDevice& device);
    void SaveGlossyVolumeMapToOutput(AVirtualDevice& device);

    bool GenerateLatLongFromCube(ADrawContext& context, TextureInstance& cube);
    bool Generate(ADrawContext& context);
    bool ConvolveBatch(ADrawContext& context, int firstLevel, int levelCount);
    bool SumPixelValues(ADrawContext& context, int firstLevel, int levelCount, const vec2i& block);
    bool CopyFinalDataToOutput(ADrawContext& context);

    int LevelCount() const { return static_cast<int>(mShininess.size()); }
    int BatchSize() const { return mUseMRT ? std::min(LevelCount(), kMaxBatch) : 1; }

    Layout mLayout{EDimensions::Size128x64};
    std::vector<float> mShininess;
    bool mUseMRT = true;
    Workspace mWork;
};

struct IBLGenerationInitializer {
    /// Registers the fragment above, unless its name is taken.
    static void InitializeAllFragments();
};

} // namespace QEL::Graphics
