// The XML of script fragments, Lua fragments and fragment graphs, read as a library or a host reads it.
#include "../FuzzSupport.h"

#include <qel/platform/devices/fragments/FragmentGraph.h>
#include <qel/scripting/ScriptFragment.h>
#include <qel/scripting/lua/LuaFragment.h>

using namespace QEL;

namespace {

template <class Fragment>
void Read(const std::string& document) {
    const auto fragment = Make<Fragment>();
    if (!fragment->FromXML(document)) return;
    // What was read can be written again.
    std::string written;
    fragment->ToXML(written);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Fuzzing::StartLibrary();
    const std::string document(Fuzzing::BytesOf(data, size));
    Read<Graphics::ScriptFragment>(document);
    Read<Graphics::LuaFragment>(document);
    Read<Devices::FragmentGraph>(document);
    return 0;
}
