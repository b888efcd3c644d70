/*
 * Edits a list of parsed commands and runs it against an interpreter. InsertCommand parses the
 * text before it stores anything. Render walks the list by position inside a ScopedRun, which
 * gives the script its own run state, and after each command checks the interpreter's error flag;
 * the first failure ends the run and is stamped with fragment and location.
 */
#include <qel/scripting/ScriptFragment.h>

#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/objects/strings/Format.h>
#include <qel/platform/objects/system/ObjModel.h>
#include <qel/scripting/ScriptInterpreter.h>
#include <qel/scripting/common/StandardParameters.h>

#include <algorithm>

namespace QEL::Graphics {
namespace {

// In characters, cut from the end, so that a long command still shows its position.
constexpr std::size_t kLongestLocation = 511;

} // namespace

void ScriptFragment::InsertCommand(int index, const wchar_t* name, const wchar_t* a0, const wchar_t* a1,
                                   const wchar_t* a2, const wchar_t* a3, const wchar_t* a4, const wchar_t* a5) {
    // With three commands, -1 and 3 both append, 0 puts the new one in front, and 4 is ignored.
    if (index < kAppend || index > std::ssize(mCommands)) return;

    const auto command =
        SScriptCommand::Parse(Intern(name), {Intern(a0), Intern(a1), Intern(a2), Intern(a3), Intern(a4), Intern(a5)});
    if (command) mCommands.insert(index == kAppend ? mCommands.end() : mCommands.begin() + index, *command);
}

int ScriptFragment::IndexOf(const UString* name) const {
    // Compares pointers, not characters, so the name has to be interned.
    const auto found = std::ranges::find(mCommands, name, &SScriptCommand::name);
    return found == mCommands.end() ? -1 : static_cast<int>(found - mCommands.begin());
}

bool ScriptFragment::RemoveCommand(const UString* name) {
    const int index = IndexOf(name);
    if (index >= 0) mCommands.erase(mCommands.begin() + index);
    return index >= 0;
}

void ScriptFragment::AddStdTargetParameters() {
    AddTargetParameters(*this);
}

void ScriptFragment::AddStdPipelineParameters() {
    AddSceneParameters(*this);
    AddInput("imposterEffect"_id, EParameterType::EffectInstance);
    AddInput("imposterMesh"_id, EParameterType::SimpleMesh);
    AddInput("multiThreaded"_id, EParameterType::Bool)->AsBool(false);
    AddInput("occurrencePath"_id, EParameterType::Bool)->AsBool(true);
}

bool ScriptFragment::Render(ScriptInterpreter& interpreter) {
    IScriptDebugHook* hook = IScriptDebugHook::mDebugHook;
    if (hook) hook->StartProcedure(this, &interpreter);

    const ADrawContext& context = interpreter.DrawContext();
    if (context.IsAborted()) return false;

    const ScriptInterpreter::ScopedRun run(interpreter, *this);
    bool isComplete = true;
    for (int index = 0; index < std::ssize(mCommands); ++index) {
        // Cleared each time, so that the check after Execute sees only errors raised from here on.
        interpreter.mHasError = false;
        if (hook) hook->RunCommand(this, &interpreter, index, interpreter.IsSkipping());

        // A copy, since a callback may edit the script.
        const SScriptCommand command = mCommands[index];
        // The walk goes on after an abort, because commands that are not abortable must still run;
        // the result stays false from then on.
        if (context.IsAborted()) {
            isComplete = false;
            if (command.IsAbortable()) continue;
        }

        // Called in skipped blocks too, where Else and EndIf must still be counted.
        command.Execute(interpreter);
        if (interpreter.HasError()) {
            interpreter.mError.fragmentName = Name();
            interpreter.mError.location = Format(L"%d:%s", index, command.ToText()).substr(0, kLongestLocation);
            return false;
        }
    }
    return isComplete;
}

bool ScriptFragment::Run(AnyPointer context) {
    if (auto* interpreter = context.As<ScriptInterpreter>()) return Render(*interpreter);

    ObjModel::Error(L"Invalid argument.");
    return false;
}

} // namespace QEL::Graphics
