#pragma once

#include <qel/scripting/ScriptCommand.h>
#include <qel/scripting/common/AConnectedFragment.h>

namespace QEL::Graphics {

/// A fragment whose body is a list of commands for a `ScriptInterpreter`; see docs/scripting.md.
///
///     fragment->AddInput("final"_id, EParameterType::Target);
///     fragment->AddCommand(L"SetTarget", L"0", L"@final");
///     fragment->AddCommand(L"Clear", L"1,1,1,1", L"1.0");
///
/// It keeps its variables from one run to the next, so one thread at a time runs it. A clone starts without them.
class ScriptFragment : public Prototype<ScriptFragment, AConnectedFragment, "ScriptFragment"> {
public:
    /// For `InsertCommand`: behind the last.
    static constexpr int kAppend = -1;

    explicit ScriptFragment(CreationType creation = CreationType::Code) : Prototype(creation) {}

    const UString* SuperClass() const override { return "ScriptFragment"_id; }

    // Commands. A null argument is an absent one. A name that is no command, or an index outside the list, adds
    // nothing.

    const std::vector<SScriptCommand>& Commands() const { return mCommands; }

    void InsertCommand(int index, const wchar_t* name, const wchar_t* a0 = nullptr, const wchar_t* a1 = nullptr,
                       const wchar_t* a2 = nullptr, const wchar_t* a3 = nullptr, const wchar_t* a4 = nullptr,
                       const wchar_t* a5 = nullptr);

    template <class... Texts>
    void AddCommand(const wchar_t* name, Texts... arguments) {
        InsertCommand(kAppend, name, arguments...);
    }

    /// Of the first command of that name; -1 when there is none.
    int IndexOf(const UString* name) const;
    /// Removes the first of that name; false when there is none.
    bool RemoveCommand(const UString* name);

    // Parameters.

    /// The inputs "final", "finalDesc" and "viewport", and the output "output".
    void AddStdTargetParameters();
    /// The inputs "world", "camera", "drawAgents", "imposterEffect", "imposterMesh", "multiThreaded" and
    /// "occurrencePath".
    void AddStdPipelineParameters();

    // Running.

    /// False when the frame is aborted, or a command fails; the interpreter then tells which and why.
    bool Render(ScriptInterpreter& interpreter);
    /// `Render`; false, with a report, unless the context is a `ScriptInterpreter`.
    bool Run(AnyPointer context) override;

    /// The files of its "SetEffect" and "SetTexture" commands, in their order.
    ListOfResourceFiles GetResourceFiles() const override;
    void ToXML(StringBuilderA& out) const override;

protected:
    bool ReadXMLElement(const XMLElement& element) override;

private:
    std::vector<SScriptCommand> mCommands;
};

} // namespace QEL::Graphics
