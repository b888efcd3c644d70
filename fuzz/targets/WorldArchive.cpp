// A scene saved as an archive, with its stream of values or of mesh bytes replaced.
#include "../FuzzSupport.h"
#include "../Samples.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QEL::Fuzzing::StartLibrary();
    QEL::Fuzzing::LoadEditedWorld(QEL::Fuzzing::BytesOf(data, size), true);
    return 0;
}
