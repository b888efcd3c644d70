/*
 * Setting the fragment goes through Edit, which advances the lighting revision even if the value
 * is unchanged; Parameters hands out the fragment's own inputs, so instances sharing a fragment
 * share them.
 */
#include <qel/platform/devices/lighting/AFragmentInstance.h>

#include <qel/platform/devices/fragments/AFragment.h>

namespace QEL::Devices {

std::atomic<uint64_t> LightingRevision::sRevision = 1;

AFragmentInstanceBase::AFragmentInstanceBase() = default;

AFragmentInstanceBase::~AFragmentInstanceBase() = default;

void AFragmentInstanceBase::Fragment(AFragment* fragment) {
    Edit(mFragment, fragment);
}

AParameterSet* AFragmentInstanceBase::Parameters() const {
    return mFragment ? &mFragment->Inputs() : nullptr;
}

} // namespace QEL::Devices
