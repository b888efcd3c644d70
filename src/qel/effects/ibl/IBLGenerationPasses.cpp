// The draws of IBLImageGeneratorFragment.

#include <qel/effects/ibl/IBLImageGeneratorFragment.h>

#include <qel/effects/ibl/ImagePassHelpers.h>
#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/device/AVirtualDevice.h>
#include <qel/platform/devices/images/Pixels.h>
#include <qel/platform/devices/meshes/DrawManager.h>

#include <algorithm>
#include <array>

namespace QEL::Graphics {
namespace {

// Size of one pixel in texture coordinates, so a 128 by 64 target gives (1/128, 1/64).
vec2f PixelSizeOf(const ATarget& target) {
    return vec2f(1, 1) / vec2f(target.Dimension().XY());
}

} // namespace

// Init calls this last, once the effects, the targets and the direction lookup exist. The
// convolutions then sample mLatLong in place of the cube.
bool IBLImageGeneratorFragment::GenerateLatLongFromCube(ADrawContext& context, TextureInstance& cube) {
    EffectInstance& effect = *mWork.mLatLongEffect;
    SetEffectTextureSampler(effect, "gHDRCubeTex"_id, "HDRCubeSamp"_id, &cube);
    SetEffectTextureSampler(effect, "gDirectionTex"_id, "DirectionSamp"_id, mWork.mDirections.Get());

    context.VirtualDevice()->SetTarget(mWork.mLatLong.Get());
    return DrawManager::DrawScreenQuad(context, effect);
}

// The outputs are made before any convolution, so a device that cannot hold them fails before the
// costly part. The copy comes last because a level is complete only after its whole batch has run.
bool IBLImageGeneratorFragment::Generate(ADrawContext& context) {
    AVirtualDevice& device = *context.VirtualDevice();
    if (!CreateOutputs(device)) return false;

    // Each level needs its own map-sized target, since it is filled block by block and must last
    // until the final copy.
    for (int level = 0; level < LevelCount(); ++level)
        if (!AppendTarget(device, mLayout.mSize, mWork.mLevels)) return false;

    // With 10 levels and a batch of 4, the batches start at 0, 4 and 8 and hold 4, 4 and 2 levels.
    for (int first = 0; first < LevelCount(); first += BatchSize())
        if (!ConvolveBatch(context, first, std::min(BatchSize(), LevelCount() - first))) return false;

    return CopyFinalDataToOutput(context);
}

// Computes several levels at once, one colour target for each. `levelCount` must not exceed
// BatchSize(), which bounds both the exponent array and mConvolutions.
bool IBLImageGeneratorFragment::ConvolveBatch(ADrawContext& context, int firstLevel, int levelCount) {
    AVirtualDevice& device = *context.VirtualDevice();
    // The count is a macro of the effect, so a shorter last batch asks for another variant: six
    // levels need one for 4 targets and one for 2.
    const ShaderMacro targetCount{"RENDER_TARGET_COUNT", std::to_string(levelCount)};
    const AutoPtr<ARenderEffect> convolution = AcquireEffect(device, L"IBLConvolutionPhong", {&targetCount, 1});
    if (!convolution) return false;

    const AutoPtr<EffectInstance> effect = convolution->NewInstance();
    const vec2f pixelSize = PixelSizeOf(*mWork.mLatLong);
    SetEffectTextureSampler(*effect, "gDirectionTex"_id, "DirectionSamp"_id, mWork.mDirections.Get());
    SetEffectTextureSampler(*effect, "gHDRLatLongTex"_id, "gHDRLatLongSamp"_id,
                            TexInstanceFromTarget(context, mWork.mLatLong.Get(), ETextureFilter::Trilinear).Get());
    SetEffectFloat2(*effect, "gTiling"_id, vec2f(mLayout.mTiles));
    SetEffectFloat2(*effect, "gPixelSize"_id, pixelSize);
    std::array<float, kMaxBatch> exponents{};
    // On a 128 by 64 map the limit is 64 * 64 / 4 = 1024, so an exponent of 4096 is drawn as 1024.
    // mShininess keeps the 4096, and so does the glossy key.
    std::ranges::transform(std::span(mShininess).subspan(firstLevel, levelCount), exponents.begin(),
                           [this](float exponent) { return std::min(exponent, mLayout.mSharpestExponent); });
    effect->Values().AsFloatArray(effect->IndexOf("gShininess"_id), std::span(exponents).first(levelCount));

    TargetBinding targets;
    targets.count = levelCount;
    std::copy_n(mWork.mConvolutions.begin(), levelCount, targets.colors.begin());

    for (vec2i block; block.y < mLayout.mBlocks.y; ++block.y) {
        for (block.x = 0; block.x < mLayout.mBlocks.x; ++block.x) {
            // The centre of the block's first texel. At 128 by 64 there are 4 by 2 blocks, so
            // block (1, 0) gives (0.5/128 + 1/4, 0.5/64), about (0.2539, 0.0078).
            SetEffectFloat2(*effect, "gBlockTexCoord0"_id, pixelSize * 0.5f + vec2f(block) / vec2f(mLayout.mBlocks));
            // SumPixelValues leaves a level's target bound, so the convolution targets are bound
            // again for each block.
            device.SetTargets(targets);
            if (!DrawManager::DrawScreenQuad(context, *effect)) return false;
            // The sums must be taken before the next block is drawn over the same convolution
            // targets.
            if (!SumPixelValues(context, firstLevel, levelCount, block)) return false;
        }
    }
    return true;
}

bool IBLImageGeneratorFragment::SumPixelValues(ADrawContext& context, int firstLevel, int levelCount,
                                               const vec2i& block) {
    AVirtualDevice& device = *context.VirtualDevice();
    const auto halve = [&](ATarget* source) {
        SetEffectTextureSampler(*mWork.mSumEffect, "gSumTexture"_id, "gSumSamp"_id,
                                TexInstanceFromTarget(context, source, ETextureFilter::Point).Get());
        // Two source pixels, which is one pixel of the half-sized destination: 2/1024 = 1/512 for
        // the first halving.
        SetEffectFloat2(*mWork.mSumEffect, "gPixelSize"_id, PixelSizeOf(*source) * 2.0f);
        return DrawManager::DrawScreenQuad(context, *mWork.mSumEffect);
    };

    const vec2f corner(block * mLayout.mTiles);
    const vec2f end = corner + vec2f(mLayout.mTiles);
    for (int index = 0; index < levelCount; ++index) {
        ATarget* source = mWork.mConvolutions[index].Get();
        // Step 0 is the convolution target itself, and the last halving is drawn straight into the
        // level. With a chain of 6, steps 1 to 4 go from 1024 down to 64, and the final draw
        // yields the 32 by 32 texels of the block.
        for (int step = 1; step < mLayout.mChainLength - 1; ++step) {
            device.SetTarget(mWork.mChain[step].Get());
            if (!halve(source)) return false;
            source = mWork.mChain[step].Get();
        }

        device.SetTarget(mWork.mLevels[firstLevel + index].Get());
        // Confines the draw to this block, so that the blocks already summed survive. With tiles
        // of 32, block (1, 1) covers (32, 32) to (64, 64).
        device.Viewport({corner.x, corner.y, end.x, end.y});
        if (!halve(source)) return false;
    }
    return true;
}

bool IBLImageGeneratorFragment::CopyFinalDataToOutput(ADrawContext& context) {
    const TextureLock glossy = mWork.mGlossy->Lock();
    const TextureLock diffuse = mWork.mDiffuse->Lock();
    if (!glossy || !diffuse) return false;

    // The environment is no longer needed, so its target stages the read-backs.
    context.VirtualDevice()->SetTarget(mWork.mLatLong.Get());
    // The slices of the volume are addressed as one run of rows, so level 2 of a map 64 rows high
    // starts at row 128.
    for (int level = 0; level < LevelCount(); ++level) {
        SetEffectTextureSampler(
            *mWork.mCopyEffect, "gColorTex"_id, "gColorSamp"_id,
            TexInstanceFromTarget(context, mWork.mLevels[level].Get(), ETextureFilter::Point).Get());
        if (!DrawManager::DrawScreenQuad(context, *mWork.mCopyEffect)) return false;

        const std::optional<PixelImage> image = context.VirtualDevice()->ReadBack(*mWork.mLatLong->Storage());
        if (!image) return false;

        // A device may pad rows, so each is copied by itself when the pitches differ.
        CopyRows(*image, *glossy, level * glossy->height, glossy->height);
        // Exponents rise with the level, so level 0 has the widest lobe.
        if (level == 0) CopyRows(*image, *diffuse, 0, diffuse->height);
    }
    return true;
}

} // namespace QEL::Graphics
