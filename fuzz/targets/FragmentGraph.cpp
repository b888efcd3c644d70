// The XML of fragment graphs: members cloned from the class factory by name, their inputs' values and the wiring.
#include "../FuzzSupport.h"

#include <qel/platform/devices/fragments/FragmentGraph.h>
#include <qel/startup/DefaultStyles.h>
#include <qel/stylization/graph/StyleGraph.h>

#include <cstdlib>

using namespace QEL;

namespace {

template <class Graph>
void Read(const std::string& document) {
    const auto graph = Make<Graph>();
    if (!graph->FromXML(document)) return;
    // What was read can be written again, and reads back the same.
    std::string written;
    graph->ToXML(written);
    const auto again = Make<Graph>();
    std::string rewritten;
    if (!again->FromXML(written)) std::abort();
    again->ToXML(rewritten);
    if (rewritten != written) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Fuzzing::StartLibrary();
    // The members of the stock graphs, which a document names.
    static const bool registered = (Graphics::InitStyleGraphs(), true);
    (void)registered;
    const std::string document(Fuzzing::BytesOf(data, size));
    Read<Devices::FragmentGraph>(document);
    Read<Graphics::StyleGraph>(document);
    return 0;
}
