#include <qel/platform/devices/lighting/AFragmentInstance.h>

namespace QEL::Devices {

std::atomic<uint64_t> LightingRevision::sRevision = 1;

AFragmentInstanceBase::AFragmentInstanceBase() = default;

AFragmentInstanceBase::~AFragmentInstanceBase() = default;

AParameterSet* AFragmentInstanceBase::Parameters() const {
    return nullptr;
}

} // namespace QEL::Devices
