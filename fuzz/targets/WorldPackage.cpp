// A saved scene with one entry replaced: a data store, the manifest, or a stream of mesh bytes.
#include "../FuzzSupport.h"
#include "../Samples.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QEL::Fuzzing::StartLibrary();
    QEL::Fuzzing::LoadEditedWorld(QEL::Fuzzing::BytesOf(data, size), false);
    return 0;
}
