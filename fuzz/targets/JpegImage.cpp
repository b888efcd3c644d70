// JPEG files: baseline and progressive, grey and colour, any sampling, damaged or cut short.
#include "../FuzzSupport.h"

#include <qel/platform/devices/images/ImageCodecs.h>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string reason;
    const auto set = QEL::Devices::DecodeJPEG(QEL::Fuzzing::BytesOf(data, size), reason);
    if (!set) return 0;
    // A decoded picture is whole: one image of the size it declares, which can be written again (a small one: the
    // copies that writing makes of a large one would only fill the memory that the limits watch).
    const auto& image = set->images[0];
    if (set->images.size() != 1 || image.width != set->desc.width || image.bytes.size() != image.SlicePitch())
        std::abort();
    constexpr std::size_t kLargestToWrite = 1 << 22;
    if (std::size_t(image.width) * image.height <= kLargestToWrite && !QEL::Devices::EncodePNG(image)) std::abort();
    return 0;
}
