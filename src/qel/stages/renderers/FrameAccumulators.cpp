/*
 * Mixes pictures into a buffer by drawing each as a textured screen quad. Accumulating first makes
 * sure of a buffer, then builds a blend state from the weight and goes through the same copy that
 * reading uses without a blend. A changed size or format is noticed only where the buffer is
 * checked or required, so until then reading still gives the old one.
 */
#include <qel/stages/renderers/FrameAccumulators.h>

#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/device/VirtualDeviceNames.h>
#include <qel/platform/devices/effects/EffectCache.h>
#include <qel/platform/devices/effects/stock/SolidEffectInstance.h>
#include <qel/platform/devices/meshes/DrawManager.h>
#include <qel/platform/devices/states/RenderStateCache.h>
#include <qel/platform/devices/textures/TextureInstance.h>
#include <qel/stages/renderers/ScopedDeviceUse.h>

namespace QEL::Graphics {

namespace {

/// One kind of device truncates blend factors to a byte, so it is given the middle of the nearest step.
float BlendFactorOn(const AVirtualDevice& device, float weight) {
    // For weight 0.25, 63.75 rounds to step 64 and the result is 64.5 / 255, which truncates to
    // 64; the plain weight would truncate to 63.
    constexpr float kSteps = 255.0f;
    if (device.KindName() != VirtualDeviceNames::VirtualDeviceDx9()) return weight;
    return (std::trunc(weight * kSteps + 0.5f) + 0.5f) / kSteps;
}

} // namespace

AFrameAccumulator::AFrameAccumulator(AVirtualDevice& device, const TargetDesc& buffer, std::vector<Blending> blendings)
    : mDevice(&device), mBufferDesc(buffer), mBlendings(std::move(blendings)) {
    // The answer is dropped here: without a copy effect, each later `CopyTarget` answers false.
    Initialize();
}

bool AFrameAccumulator::Initialize() {
    mContext = Make<ADrawContext>(mDevice.Get());
    mCopyEffect = NewEffectInstance<SolidEffectInstance>(mDevice.Get(), StockEffectNames::SolidTex());
    if (!mCopyEffect) return false;
    mCopyEffect->Texture(Make<TextureInstance>().Get());
    mCopyEffect->TextureAlphaFlag(true);
    return true;
}

AFrameAccumulator::AFrameAccumulator(const AFrameAccumulator& other)
    : AFrameAccumulator(*other.mDevice, other.mBufferDesc, other.mBlendings) {}

AFrameAccumulator::~AFrameAccumulator() = default;

void AFrameAccumulator::SetBlending(int index, EBlendOperation operation, float weight) {
    if (index >= 0 && index < std::ssize(mBlendings)) mBlendings[static_cast<std::size_t>(index)] = {operation, weight};
}

bool AFrameAccumulator::CheckAccumBufferAvailable() {
    if (!mBuffer.Matches(mBufferDesc)) mBuffer.GiveBack();
    return static_cast<bool>(mBuffer);
}

void AFrameAccumulator::ResetAccumBuffer() {
    if (mBuffer.Require(*mDevice, mBufferDesc)) ClearAccumBuffer();
}

void AFrameAccumulator::ClearAccumBuffer() {
    if (!mBuffer) return;
    const ScopedDeviceUse restore(*mDevice);
    mDevice->SetTarget(mBuffer.Get());
    mDevice->Clear(EClearFlags::Color, {0, 0, 0, 0});
}

bool AFrameAccumulator::ReadAccumBuffer(ATarget* destination) {
    return CopyTarget(mBuffer.Get(), destination, nullptr);
}

bool AFrameAccumulator::CopyTarget(ATarget* source, ATarget* destination, const ABlendState* blend) {
    if (!source || !destination || !mCopyEffect) return false;

    const ScopedDeviceUse restore(*mDevice);
    mDevice->SetTarget(destination);
    // This state turns blending off, so it has to come before `blend`, which it would otherwise
    // undo.
    mDevice->States().Acquire("FillNoZNoBlendNoCull"_id)->Apply(*mDevice);
    if (blend) mDevice->SetBlendState(blend);

    // The cache cannot hand a target out again while the texture instance refers to it.
    TextureInstance& texture = *mCopyEffect->Texture();
    texture.TheTexture(source);
    const ScopeGuard letGo([&] { texture.TheTexture(nullptr); });
    return DrawManager::DrawScreenQuad(*mContext, *mCopyEffect);
}

bool GeneralAccumulator::AccumulateTargets(std::span<ATarget* const> targets) {
    if (targets.empty() || !targets.front()) return false;
    // A new buffer starts at zero, so a first picture added with weight 0.5 enters at half
    // strength; weight 1 brings it in whole.
    if (!CheckAccumBufferAvailable()) ResetAccumBuffer();

    // A state of its own, built from the cached one's description, so that the changes below stay
    // out of the cache.
    ABlendState blend(Device().States().Acquire<ABlendState>("BlendAdd"_id)->Desc());
    blend.Desc().blendFactor.fill(BlendFactorOn(Device(), BlendingOf(0).weight));

    TargetBlendDesc& color = blend.Desc().targets.front();
    // When adding, 0.9 at weight 1 and then 0.3 at weight 1/2 give 0.3 * 0.5 + 0.9 * 0.5 = 0.6,
    // their mean. Alpha is weighted alike.
    color.sourceBlend = color.alphaSourceBlend = EBlend::BlendFactor;
    color.destinationBlend = color.alphaDestinationBlend = EBlend::InvBlendFactor;
    color.blendOperation = BlendingOf(0).operation;
    return CopyTarget(targets.front(), Buffer(), &blend);
}

} // namespace QEL::Graphics
