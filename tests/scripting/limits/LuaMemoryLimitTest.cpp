#include <qel/scripting/lua/LuaFragment.h>
#include <qel/scripting/lua/LuaInterpreter.h>

#include <support/Pictures.h>
#include <support/ScriptTest.h>
#include <support/SecondProcess.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <limits>
#include <optional>
#include <string>

#include <sys/resource.h>
#include <sys/wait.h>

namespace QEL::Testing {
namespace {

using namespace Graphics;
using namespace testing;

/// The address space that the process has reserved now, in bytes.
std::size_t ReservedBytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmSize:")) return std::stoull(line.substr(7)) * 1024;
    return 0;
}

class LuaUnderAMemoryLimit : public ScriptTest {
protected:
    AutoPtr<LuaFragment> Running(const std::string& name, const std::string& body) {
        const auto fragment = Make<LuaFragment>();
        fragment->Name(InternA(name));
        fragment->Script(name + " = {Run = function()\n" + body + "\nend}");
        fragment->AddStdTargetParameters();
        fragment->Input("final"_id)->AsObject(ColorTarget());
        return fragment;
    }
};

TEST_F(LuaUnderAMemoryLimit, AScriptThatAllocatesWithoutEndFailsItsRenderAndSaysSo) {
    // The limit is set above what the process has reserved, as a host limits its own address space; the script's
    // table then grows until Lua finds no more, with the table still held while the failure is reported.
    constexpr std::size_t kHeadroom = std::size_t(256) << 20;
    const std::optional<int> status = ExitStatusAlone(
        [&] {
            LuaInterpreter lua;
            lua.DrawContext(&Context());
            lua.InstructionLimit(std::uint64_t(1) << 40); // so that the process's memory runs out first
            lua.MemoryLimit(std::numeric_limits<std::size_t>::max());
            const auto clear = [&](const std::string& name, const char* color) {
                return Running(name, "Fragment.SetTarget(0, Fragment.EffectiveInput('final')) Fragment.Clear(" +
                                         std::string(color) + ")");
            };
            // The software driver compiles at the first draw, and ends the process when it finds no memory for that.
            ASSERT_TRUE(lua.Render(clear("Before", "{1, 0, 0, 1}").Get()));
            Device().Finish();

            const rlimit limit{ReservedBytes() + kHeadroom, ReservedBytes() + kHeadroom};
            ASSERT_EQ(setrlimit(RLIMIT_AS, &limit), 0) << std::strerror(errno);
            EXPECT_FALSE(lua.Render(Running("Grows", "local t = {} while true do t[#t + 1] = {#t} end").Get()));
            EXPECT_THAT(TakeErrors(), ElementsAre(HasSubstr("out of memory")));

            EXPECT_TRUE(lua.Render(clear("After", "{0, 1, 0, 1}").Get()));
            const std::optional<PixelImage> picture = ColorTarget()->MappableSurface();
            ASSERT_TRUE(picture);
            EXPECT_LT(Difference(ReadPixel(*picture, 0, 0), vec4f(0, 1, 0, 1)), 0.01f);
            EXPECT_THAT(TakeErrors(), IsEmpty());
        },
        std::chrono::seconds(120));
    ASSERT_TRUE(status) << "the process did not end";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "wait status " << *status;
}

} // namespace
} // namespace QEL::Testing
