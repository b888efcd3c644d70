// DDS files: flat, cube and volume textures, with levels, channel masks and compressed blocks.
#include "../FuzzSupport.h"

#include <qel/platform/devices/images/ImageCodecs.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string reason;
    const auto set = QEL::Devices::DecodeDDS(QEL::Fuzzing::BytesOf(data, size), reason);
    // What was read can be written again.
    if (set && !QEL::Devices::EncodeDDS(*set)) std::abort();
    return 0;
}
