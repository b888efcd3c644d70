/*
 * Fills the class factory with the prototypes, the validity script and the ready-made graph, and
 * empties it of them again. Startup goes from the parts to the whole, because the graph is built
 * from fragments that the factory creates by name. Names that go in are gathered in gAddedNames,
 * which Shutdown walks backwards.
 */
#include <qel/hiddenline/intersection/IntersectionEdges.h>

#include <qel/hiddenline/intersection/DisplayAgent.h>
#include <qel/hiddenline/intersection/Fragments.h>
#include <qel/platform/devices/fragments/FragmentGraph.h>
#include <qel/platform/objects/system/ObjModel.h>
#include <qel/scripting/ScriptFragment.h>

#include <ranges>
#include <vector>

namespace QEL::Graphics::IntersectionEdges {

namespace {

/// The names that the start-up put into the class factory, which its shut-down takes out again. A name that was taken
/// already stays with whoever took it.
std::vector<const UString*> gAddedNames;

void Add(const UString* name, AutoPtr<IClone> prototype) {
    ObjModel::Factory().AddObject(name, std::move(prototype), gAddedNames);
}

template <class... Classes>
struct PrototypeList {
    // A fold over the comma operator, so the classes are added from left to right in the order of
    // the list.
    static void Register() { (Add(Classes::InterfaceID(), Make<Classes>()), ...); }
};

using Prototypes =
    PrototypeList<BoundingBoxFragment, BoundingBoxFragment::Agent, CreationFragment, CreationFragment::CullingAgent,
                  CreationFragment::GeometryAgent, DisplayAgent, ClientState>;

AutoPtr<ScriptFragment> MakeValidityFragment() {
    constexpr int kScriptFeatureLevel = 20;

    const auto script = Make<ScriptFragment>();
    script->Name(ValidityFragmentName());
    script->Description(L"Get intersection edges validity");
    script->FragmentType(EFragmentType::Script);
    script->FeatureLevel(kScriptFeatureLevel);

    script->AddInput("final"_id, EParameterType::Target);
    script->AddInput("renderer"_id, EParameterType::Renderer);
    script->AddOutput("output"_id, EParameterType::Target);
    script->AddOutput("rendererOut"_id, EParameterType::Renderer);
    script->AddOutput("intersectionEdgesValid"_id, EParameterType::Bool);

    script->AddCommand(L"SetParameter", L"@output", L"@final");
    script->AddCommand(L"SetParameter", L"@rendererOut", L"@renderer");
    // Must stay ahead of the query, which writes to the same output: in the reverse order, this
    // constant would overwrite the renderer's answer.
    script->AddCommand(L"SetParameter", L"@intersectionEdgesValid", L"true");
    script->AddCommand(L"GetRenderParameter", L"@renderer", L"intersectionEdgesValidity", L"@intersectionEdgesValid");
    return script;
}

void RegisterGraph() {
    // Leaves early when the name is taken, which saves building fragments that would go unused.
    if (ObjModel::Factory().Contains(GraphName())) return;

    // Created through the factory and not with Make, so a class that someone else registered under
    // the name is the one used. If either cannot be had, no graph is registered.
    const auto bounds = ObjModel::Factory().Create<AFragment>(BoundingBoxFragment::InterfaceID());
    const auto creation = ObjModel::Factory().Create<AFragment>(CreationFragment::InterfaceID());
    if (!bounds || !creation) return;
    // The graph below is given just the creation fragment's output, so this connection is what
    // ties the bounds fragment to it.
    FragmentGraph::Connect(bounds->Output("boundingBox"_id), creation->Input("boundingBox"_id));

    const auto graph = Make<FragmentGraph>();
    graph->AddGraph(creation->Output("intersectionEdgesCount"_id));
    graph->Name(GraphName());
    graph->FeatureLevel(kFeatureLevel);
    Add(GraphName(), graph);
}

} // namespace

void Startup() {
    Prototypes::Register();
    Add(ValidityFragmentName(), MakeValidityFragment());
    RegisterGraph();
}

void Shutdown() {
    // Last added, first removed: the graph goes before the fragments that it was made of.
    for (const UString* name : std::views::reverse(gAddedNames))
        ObjModel::Factory().RemoveObject(name);
    // Emptied so that another Startup begins a new list and a second Shutdown finds nothing to
    // remove.
    gAddedNames.clear();
    DisplayAgent::ReleaseDefaultEffect();
}

} // namespace QEL::Graphics::IntersectionEdges
