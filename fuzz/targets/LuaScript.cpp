// The Lua text of a script, executed as a chunk under the interpreter's limits of instructions and memory, with no
// draw context: whatever it calls, it must end within them, with an answer or a reported error.
#include "../FuzzSupport.h"

#include <qel/scripting/lua/LuaInterpreter.h>

#include <cstdlib>
#include <string>

using namespace QEL;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Fuzzing::StartLibrary();
    const auto interpreter = Make<Graphics::LuaInterpreter>();
    // A hundredth of the defaults, so that a script that runs into them ends in some milliseconds.
    interpreter->InstructionLimit(Graphics::LuaInterpreter::kDefaultInstructionLimit / 100);
    interpreter->MemoryLimit(Graphics::LuaInterpreter::kDefaultMemoryLimit / 100);
    if (!interpreter->InitializeLua()) std::abort();
    (void)interpreter->Load(std::string(Fuzzing::BytesOf(data, size)), "fuzz"_id);
    if (interpreter->MemoryInUse() > interpreter->MemoryLimit()) std::abort();
    interpreter->TerminateLua();
    return 0;
}
