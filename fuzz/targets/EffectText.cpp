// Effect files, with one header that they may include, read without a device.
#include "../FuzzSupport.h"

#include <qel/platform/devices/effects/format/EffectParser.h>

using namespace QEL::Devices;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The input is the effect and, behind a form feed, the header that any #include finds.
    const std::string_view input = QEL::Fuzzing::BytesOf(data, size);
    const std::size_t split = input.find('\f');
    const std::string header(split == input.npos ? "" : input.substr(split + 1));
    const auto resolver = [&](std::string_view name, std::string_view) -> std::optional<EffectText> {
        return EffectText{std::string(name), header};
    };
    (void)ParseEffect({"fuzz.fx", std::string(input.substr(0, split))}, {}, resolver);
    return 0;
}
