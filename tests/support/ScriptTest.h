/*
 * Turns lines of text into a script fragment and runs it on an interpreter that lives as long as
 * the test. ScriptOf splits the lines into commands, and Run renders one frame with the camera and
 * colour target of the base class. OnCall puts a C++ function among the interpreter's parameters,
 * where a script can call it, so it has to come before the run that uses it.
 */
#pragma once

#include <qel/platform/devices/device/targets/TargetCache.h>
#include <qel/platform/devices/system/FileHandler.h>
#include <qel/platform/devices/system/Sys.h>
#include <qel/scripting/AScriptCallback.h>
#include <qel/scripting/ScriptFragment.h>
#include <qel/scripting/ScriptInterpreter.h>
#include <support/TemporaryFolder.h>
#include <support/WorldTest.h>

#include <functional>

namespace QEL::Testing {

/// A script with the inputs "final", "world" and "camera" among others, from lines such as "SetTarget|0|@final".
inline AutoPtr<Graphics::ScriptFragment>
ScriptOf(const std::vector<std::string>& lines,
         Devices::AFragment::CreationType creation = Devices::AFragment::CreationType::Code) {
    const auto script = Make<Graphics::ScriptFragment>(creation);
    script->Name("test"_id);
    script->AddStdTargetParameters();
    script->AddStdPipelineParameters();

    for (const std::string& line : lines) {
        // Words that a line does not give stay null. There is room for seven; an eighth makes `at`
        // throw.
        std::array<const wchar_t*, 7> words{};
        // For "SetTarget|0|@final", of 18 characters, the words begin at 0, 10 and 12; then
        // `start` is 19 and the loop ends. The comparison is `<=` so that a bar at the end of a
        // line still gives an empty last word.
        for (std::size_t start = 0, i = 0; start <= line.size(); ++i) {
            const std::size_t end = std::min(line.find('|', start), line.size());
            words.at(i) = InternA(line.substr(start, end - start))->Chars();
            start = end + 1;
        }
        // AddCommand gets all seven pointers as separate arguments, null ones included.
        std::apply([&](auto... texts) { script->AddCommand(texts...); }, words);
    }
    return script;
}

/// The base of a test that runs command scripts.
class ScriptTest : public WorldTest {
public:
    using WorldTest::WorldTest;

    Graphics::ScriptInterpreter& Interpreter() { return mInterpreter; }

    /// One frame with the test's camera and colour target.
    bool Run(const AutoPtr<Devices::AFragment>& fragment, const AutoPtr<IWorld>& world = nullptr) {
        return mInterpreter.RenderFrame(fragment.Get(), &Camera(), world.Get(), ColorTarget());
    }
    bool RunLines(const std::vector<std::string>& lines) { return Run(ScriptOf(lines)); }

    /// Makes "Call|name" run `action`; the name begins with "::".
    void OnCall(const char* name, std::function<void()> action) {
        mInterpreter.AddNewParam(InternA(name), Devices::EParameterType::CountedObject)
            ->AsObject(Make<Callback>(std::move(action)));
    }

    Devices::AParameter* Global(const char* name) { return mInterpreter.Globals()[InternA(name)]; }
    // The name must already be a global, because the result of Global is used without a check.
    Devices::ATarget* GlobalTarget(const char* name) { return Global(name)->AsObject<Devices::ATarget>(); }
    std::string ErrorMessage() const { return ToUTF8(mInterpreter.LastError().message); }

    /// A folder in which effects and images are found.
    const TemporaryFolder& Files() {
        // The folder joins the search path only when a test asks for it here, so files must be
        // written through this method to be found by name.
        Devices::Sys::FileHandler().AddSearchPath(mFiles.Path());
        return mFiles;
    }

private:
    struct Callback : Graphics::AScriptCallback {
        explicit Callback(std::function<void()> action) : AScriptCallback(nullptr), mAction(std::move(action)) {}

        // The script's arguments are ignored, and the call counts as a success whatever the action
        // did.
        bool Execute(Graphics::ScriptInterpreter&, const UString*, const UString*, const UString*) override {
            mAction();
            return true;
        }

        std::function<void()> mAction;
    };

    TemporaryFolder mFiles;
    // Declared after the folder, so it is destroyed before the folder is.
    Graphics::ScriptInterpreter mInterpreter{&Context()};
};

} // namespace QEL::Testing
