// A large data store, read from a resource in pieces on several threads, must read as the same document read whole:
// accepted or refused alike, and to a store that writes the same text. The input is the content of one child, repeated
// until the document is large enough to be cut, with each "`" replaced by the number of its repetition, so that the
// children may have names of their own; the cuts fall at every place of the content in turn.
#include "../FuzzSupport.h"

#include <qel/platform/data/IXMLFrontEnd.h>

#include <cstdio>
#include <cstdlib>

using namespace QEL::Data;

namespace {

std::string DocumentOf(std::string_view child) {
    std::string document = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Root name=\"r\">\n<Group name=\"g\">\n";
    const std::size_t least = IXMLFrontEnd::kLeastCutDocument + IXMLFrontEnd::kLeastCutDocument / 8;
    document.reserve(least + 2 * child.size() + 64);
    for (std::size_t repetition = 0; document.size() < least; ++repetition)
        for (const char c : child)
            if (c == '`')
                document += std::to_string(repetition);
            else
                document += c;
    return document + "</Group>\n</Root>\n";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QEL::Fuzzing::StartLibrary();
    if (size < 8 || size > 4096) return 0;
    const std::string document = DocumentOf(QEL::Fuzzing::BytesOf(data, size));

    IDataStore whole;
    std::string wholeError;
    const bool wholeRead = IXMLFrontEnd::Parse(whole, document, wholeError);

    IResource resource("store.xml", "text/xml");
    resource.Rewrite() = document;
    IDataStore pieces;
    std::string piecesError;
    const bool piecesRead = IXMLFrontEnd::Parse(pieces, resource, piecesError);

    if (wholeRead != piecesRead) {
        std::fprintf(stderr, "Read whole the document is %s (%s), in pieces %s (%s).\n", wholeRead ? "read" : "refused",
                     wholeError.c_str(), piecesRead ? "read" : "refused", piecesError.c_str());
        std::abort();
    }
    if (wholeRead && IXMLFrontEnd::Serialize(whole) != IXMLFrontEnd::Serialize(pieces)) {
        std::fprintf(stderr, "Read in pieces, the store writes otherwise.\n");
        std::abort();
    }
    return 0;
}
