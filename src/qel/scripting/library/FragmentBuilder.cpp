/*
 * Appends commands to one ScriptFragment through chained calls, and gathers connected fragments
 * into a graph. Both end in RegisterUntilShutdown, and CloneFragment then fetches them by name.
 */
#include <qel/scripting/library/FragmentBuilder.h>

#include <qel/platform/devices/fragments/FragmentPrototypes.h>
#include <qel/platform/objects/system/ObjModel.h>

namespace QEL::Graphics {

ScriptBuilder::ScriptBuilder(Text name, Text description, EFragmentType type) {
    mFragment->Name(Intern(name));
    mFragment->Description(description);
    mFragment->FragmentType(type);
    mFragment->AddOutput("output"_id, EParameterType::Target);
}

ScriptBuilder& ScriptBuilder::Inputs(EParameterType type, std::initializer_list<Text> names) {
    for (const Text name : names)
        mFragment->AddInput(Intern(name), type);
    return *this;
}

ScriptBuilder& ScriptBuilder::Effect(Text path) {
    // Value, Bind and Unbind use this bare pointer later, so the text must outlive the builder, as
    // a literal does.
    mEffect = path;
    return Do(L"SetEffect", path, path);
}

ScriptBuilder& ScriptBuilder::NewTarget(Text name, Text model, Text scale) {
    // The model is given twice, for the format and for the size.
    return Do(L"AcquireTarget", name, model, model, scale).Target(name);
}

void ScriptBuilder::Register() const {
    RegisterUntilShutdown(mFragment);
}

AutoPtr<AFragment> CloneFragment(const UString* name) {
    return ObjModel::Factory().Create<AFragment>(name);
}

void RegisterGraph(const UString* name, const AutoPtr<AFragment>& root, const UString* keyword) {
    const auto graph = Make<FragmentGraph>();
    // A null root, or one whose output yields no graph, registers nothing.
    if (!root || !graph->AddGraph(root->Output(0))) return;

    graph->Name(name);
    if (keyword) graph->AddKeyword(keyword);
    RegisterUntilShutdown(graph);
}

} // namespace QEL::Graphics
