// PNG files: any colour type, bit depth, interlacing, palette and transparency chunk, damaged or cut short.
#include "../FuzzSupport.h"

#include <qel/platform/devices/images/ImageCodecs.h>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string reason;
    const auto set = QEL::Devices::DecodePNG(QEL::Fuzzing::BytesOf(data, size), reason);
    if (!set) return 0;
    // A decoded picture is whole: one image of the size it declares, which can be written again.
    if (set->images.size() != 1 || set->images[0].width != set->desc.width) std::abort();
    if (!QEL::Devices::EncodePNG(set->images[0])) std::abort();
    return 0;
}
