// MText markup in a text node, parsed and laid out in lines that wrap.
#include "../FuzzSupport.h"

#include <qel/platform/objects/strings/KString.h>
#include <qel/text/TextSystem.h>
#include <qel/text/nodes/TextNodes.h>

using namespace QEL;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Fuzzing::StartLibrary();
    static const bool started = Text::TextSystem::Initialize(nullptr);
    (void)started;

    // The first byte is the width that lines wrap at, in tenths of the height; 0 does not wrap.
    if (size == 0) return 0;
    const KString markup = FromUTF8(Fuzzing::BytesOf(data + 1, size - 1));
    const auto node = Make<Text::SimpleTextNode>();
    node->TextData(markup.c_str(), unsigned(markup.size()));
    Text::TextStyle style;
    style.Typeface = L"Liberation Sans";
    style.Height = 10;
    node->DefaultTextStyle(style);
    node->Envelop({float(data[0]), 1});
    node->Extent();
    return 0;
}
