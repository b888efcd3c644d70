/*
 * Fills a target by drawing one screen quad with an effect that samples other targets. The
 * constructor fixes the pairs of argument and effect parameter, and initialisation declares the
 * arguments. Each run looks up the effect and its parameter indices, binds the target, hands over
 * the inputs and draws, in that order, since SetTexture relies on the indices found in the same
 * run. The single-input and six-input stages differ mainly in their lists of pairs, and the latter
 * also lets go of its inputs after each run.
 */
#include <qel/stages/PostStage.h>

#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/device/ScopedDeviceState.h>
#include <qel/platform/devices/effects/EffectInstance.h>
#include <qel/platform/devices/meshes/DrawManager.h>
#include <qel/platform/devices/states/RenderStateCache.h>
#include <qel/platform/devices/textures/TextureInstance.h>

namespace QEL::Graphics {

namespace {

namespace Names = Parameters::Stages::PostStage;
namespace MultiNames = Parameters::Stages::MultiPostStage;

} // namespace

// The name is kept as a pointer, so it has to outlive the stage; the subclasses here pass
// literals. Each input gets one texture instance for life, and later only the target in it
// changes.
APostStage::APostStage(AVirtualDevice* device, const wchar_t* stageName, std::initializer_list<InputNames> inputs)
    : AContextStage(device), mStageName(stageName) {
    for (const InputNames& names : inputs)
        mInputs.push_back({names, Make<TextureInstance>()});
}

APostStage::~APostStage() {
    // The effect may be held elsewhere and live on, so it must not keep this stage's texture
    // instances.
    if (!mEffect) return;
    for (const Input& input : mInputs)
        mEffect->Values().AsTexture(input.effectIndex, nullptr);
}

bool APostStage::Initialize(bool attach) {
    if (!CheckDevice()) return false;
    InitializeDrawContext();

    for (const Input& input : mInputs)
        Arguments().Declare(input.names.argument, EParameterType::Target);
    Arguments().Declare(StandardNames::Target(), EParameterType::Target);
    Arguments().Declare(Names::ImageEffectInstance(), EParameterType::EffectInstance);

    SetStageName(mStageName);
    Properties().Declare(StandardNames::Target(), EParameterType::Target);

    if (attach) Attach();
    return true;
}

// Looked up afresh at each run, as the effect may have been exchanged. Without an effect every
// index is -1, so an index of 0 or more implies that mEffect is set, which SetTexture counts on.
bool APostStage::InterpretParameters() {
    mEffect = Argument(Names::ImageEffectInstance()).AsObject<EffectInstance>();
    for (Input& input : mInputs)
        input.effectIndex = mEffect ? mEffect->IndexOf(input.names.effectParameter) : -1;
    return mEffect != nullptr;
}

bool APostStage::RunInternal(double, void*, bool) {
    if (!InterpretParameters()) return false;

    SetTargets();
    // This stage's own flag, then that of its context as well.
    if (IStage::GetIsAborted() || GetIsAborted()) return false; // NOLINT(bugprone-parent-virtual-call)

    for (int input = 0; input < std::ssize(mInputs); ++input)
        SetTexture(input, Argument(mInputs[input].names.argument).AsObject<ATarget>());

    AVirtualDevice& device = *VirtualDevice();
    const ScopedStates restore(device);
    device.SetDepthStencilState(device.States().Acquire("FillNoZNoBlendNoCull"_id)->DepthStencilPart());

    // Declared after `restore`, so the draw bracket closes before the old states come back.
    const ScopedDraw bracket(device);
    DrawManager::DrawScreenQuad(*Context(), *mEffect);
    return true;
}

void APostStage::SetTexture(int input, ATarget* target) {
    if (input < 0 || input >= std::ssize(mInputs) || mInputs[input].effectIndex < 0) return;

    const Input& slot = mInputs[input];
    slot.texture->TheTexture(target);
    mEffect->Values().AsTexture(slot.effectIndex, slot.texture.Get());
}

// Empties the texture instances but leaves them in the effect, ready for the next run.
void APostStage::ClearTextures() {
    for (const Input& input : mInputs)
        input.texture->TheTexture(nullptr);
}

PostStage::PostStage(AVirtualDevice* device)
    : CountedStage(device, L"PostStage", {{Names::Texture(), "InputTexture"_id}}) {}

vec2i PostStage::MarginSize(const vec2i& size) const {
    // Reads the argument and not mEffect, which is null until the first run.
    const auto* effect = Argument(Names::ImageEffectInstance()).AsObject<EffectInstance>();
    return effect ? effect->MarginSize(size) : vec2i();
}

// The position in this list is the index that SetTexture takes: 3 stands for "Texture3".
MultiPostStage::MultiPostStage(AVirtualDevice* device)
    : CountedStage(device, L"MultiPostStage",
                   {{MultiNames::Texture0(), "InputTexture0"_id},
                    {MultiNames::Texture1(), "InputTexture1"_id},
                    {MultiNames::Texture2(), "InputTexture2"_id},
                    {MultiNames::Texture3(), "InputTexture3"_id},
                    {MultiNames::Texture4(), "InputTexture4"_id},
                    {MultiNames::Texture5(), "InputTexture5"_id}}) {}

bool MultiPostStage::RunInternal(double time, void* data, bool draw) {
    const bool drawn = APostStage::RunInternal(time, data, draw);
    // Done after a failed or aborted run as well, so that no input target stays held until the
    // next one.
    ClearTextures();
    return drawn;
}

} // namespace QEL::Graphics
