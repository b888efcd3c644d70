#include <qel/platform/devices/effects/ARenderEffect.h>

#include <qel/platform/devices/effects/EffectInstance.h>
#include <qel/platform/devices/parameters/AParameterSet.h>

#include <mutex>
#include <optional>

namespace QEL::Devices {

/// A link of a list that only grows at its head, so that it is read without a lock.
struct ARenderEffect::DeviceClone {
    const AVirtualDevice* mDevice;
    AutoPtr<ARenderEffect> mEffect;
    DeviceClone* mNext;
};

struct ARenderEffect::Defaults {
    std::once_flag mMade;
    std::optional<ParameterValues> mValues;
};

ARenderEffect::ARenderEffect(AVirtualDevice& device)
    : mDevice(&device), mParameters(Make<AParameterSet>()), mDefaults(std::make_unique<Defaults>()) {}

ARenderEffect::ARenderEffect(AVirtualDevice& device, const ARenderEffect& original)
    : mDevice(&device),
      mName(original.mName),
      mParameters(original.mParameters),
      mDefaults(std::make_unique<Defaults>()) {}

ARenderEffect::~ARenderEffect() {
    for (DeviceClone* clone = mClones.load(); clone;)
        delete std::exchange(clone, clone->mNext);
}

const ParameterValues& ARenderEffect::DefaultValues() const {
    std::call_once(mDefaults->mMade, [this] { mDefaults->mValues.emplace(*mParameters); });
    return *mDefaults->mValues; // NOLINT(bugprone-unchecked-optional-access): call_once has filled it.
}

AutoPtr<EffectInstance> ARenderEffect::NewInstance() {
    return Make<EffectInstance>(*this);
}

/// Goes by address, which the clones of a device hand on to their successors, so that the list stays short.
ARenderEffect* ARenderEffect::CloneFor(AVirtualDevice& device) {
    for (const DeviceClone* clone = mClones.load(std::memory_order_acquire); clone; clone = clone->mNext)
        if (clone->mDevice == &device) return clone->mEffect.Get();

    // Only the thread that draws on this device asks for it, so no other can be adding the same clone.
    auto* clone = new DeviceClone{&device, CloneEffect(device), mClones.load()};
    while (!mClones.compare_exchange_weak(clone->mNext, clone)) {
    }
    return clone->mEffect.Get();
}

void ARenderEffect::Activate(ADrawContext&, bool) {
    mActive = true;
}

bool ARenderEffect::Update(ADrawContext&, const EffectInstance&) {
    return true;
}

unsigned ARenderEffect::GetPassCount(ADrawContext&) const {
    return 0;
}

void ARenderEffect::ActivatePass(ADrawContext&, unsigned pass) {
    mCurrentPass = pass;
}

void ARenderEffect::PassesFinished(ADrawContext&) {
    mCurrentPass = kNoPass;
}

void ARenderEffect::Terminate() {
    mCurrentPass = kNoPass;
    mActive = false;
}

} // namespace QEL::Devices
