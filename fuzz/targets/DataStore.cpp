// The XML of data stores on its own. What was read is written, and the text written reads back to a store that writes
// the same text, whole and in pieces: order, texts and the bits of every number are kept.
#include "../FuzzSupport.h"

#include <qel/platform/data/IXMLFrontEnd.h>

#include <cstdio>
#include <cstdlib>

using namespace QEL::Data;

namespace {

[[noreturn]] void Fail(const char* what, const std::string& first, const std::string& second) {
    std::fprintf(stderr, "%s\n--- first\n%s\n--- second\n%s\n", what, first.c_str(), second.c_str());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QEL::Fuzzing::StartLibrary();
    const std::string_view document = QEL::Fuzzing::BytesOf(data, size);
    std::string error;
    IDataStore store;
    if (!IXMLFrontEnd::Parse(store, document, error)) return 0;

    const std::string written = IXMLFrontEnd::Serialize(store);

    IDataStore again;
    if (!IXMLFrontEnd::Parse(again, written, error)) Fail("What was written does not read.", written, error);
    const std::string rewritten = IXMLFrontEnd::Serialize(again);
    if (rewritten != written) Fail("What was written reads to another store.", written, rewritten);

    std::string pieces;
    for (const std::string& piece : IXMLFrontEnd::SerializeInPieces(store))
        pieces += piece;
    if (pieces != written) Fail("Written in pieces, the store writes otherwise.", written, pieces);
    return 0;
}
