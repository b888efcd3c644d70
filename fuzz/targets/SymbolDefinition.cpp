// Symbol definitions, in whatever encoding the text declares.
#include "../FuzzSupport.h"

#include <qel/platform/symbols/SAX2Parser.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QEL::Symbols::SAX2Parser parser;
    parser.ParseString(QEL::Fuzzing::BytesOf(data, size));
    (void)parser.DetachSymbolDefinition();
    return 0;
}
