#pragma once

// For writing script fragments, and graphs of registered fragments, in code.

#include <qel/platform/devices/fragments/FragmentGraph.h>
#include <qel/scripting/ScriptFragment.h>

namespace QEL::Graphics {

/// Writes a script with the target output "output". Its calls chain, and each adds inputs or commands at the end.
class ScriptBuilder {
public:
    using Text = const wchar_t*;

    ScriptBuilder(Text name, Text description, EFragmentType type = EFragmentType::Script);

    ScriptFragment& Fragment() const { return *mFragment; }

    ScriptBuilder& Inputs(EParameterType type, std::initializer_list<Text> names);

    template <class... Texts>
    ScriptBuilder& Do(Text command, Texts... arguments) {
        mFragment->AddCommand(command, arguments...);
        return *this;
    }

    /// Loads an effect into a variable named like its path. The next three mean that effect.
    ScriptBuilder& Effect(Text path);
    ScriptBuilder& Value(Text parameter, Text value) { return Do(L"SetEffectParameter", mEffect, parameter, value); }
    ScriptBuilder& Bind(Text texture, Text target) {
        return Do(L"SetTexture", mEffect, texture, L"PointClamp", target);
    }
    ScriptBuilder& Unbind(Text texture) { return Do(L"SetTexture", mEffect, texture, L"", L""); }
    ScriptBuilder& RestoreEffect() { return Do(L"RestoreOverrideEffect"); }

    ScriptBuilder& State(Text name) { return Do(L"SetState", L"RenderState", name); }
    ScriptBuilder& Renderer(Text agents) { return Do(L"SetRenderer", L"ScriptPipeRenderer", agents); }
    ScriptBuilder& Camera() { return Do(L"SetCamera", L"@camera"); }
    ScriptBuilder& Target(Text name) { return Do(L"SetTarget", L"0", name); }
    /// Acquires a target shaped like `model`, and draws into it.
    ScriptBuilder& NewTarget(Text name, Text model, Text scale = L"1,1");
    /// Depth and stencil too.
    ScriptBuilder& ClearAll(Text color) { return Do(L"Clear", color, L"1.0", L"0"); }
    ScriptBuilder& Render(Text what) { return Do(L"Render", what); }
    ScriptBuilder& Output(Text target) { return Do(L"SetParameter", L"@output", target); }

    /// Until the library shuts down.
    void Register() const;

private:
    const AutoPtr<ScriptFragment> mFragment = Make<ScriptFragment>();
    Text mEffect = nullptr;
};

/// A clone from the class factory; null when that has no such fragment.
AutoPtr<AFragment> CloneFragment(const UString* name);

/// Connects the first output of `from` to the input of `to` with that name or index. Nothing when one is missing.
template <class InputKey>
void Feed(const AutoPtr<AFragment>& from, const AutoPtr<AFragment>& to, InputKey input) {
    if (from && to) FragmentGraph::Connect(from->Output(0), to->Input(input));
}

/// Registers the graph of all that feeds the first output of `root`, until the library shuts down. Nothing for null.
void RegisterGraph(const UString* name, const AutoPtr<AFragment>& root, const UString* keyword = nullptr);

} // namespace QEL::Graphics
