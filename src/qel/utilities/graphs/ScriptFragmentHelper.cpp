/*
 * Finds fragments by name and offers the steps of `GraphBuilder` as single calls, each with a
 * builder of its own, that take a head and answer the new one. The builder in turn comes back here
 * for its fragments, inputs and wrapping graphs. The fragment manager is shared by all calls and
 * made when a name is first missing from the factory.
 */
#include <qel/utilities/graphs/ScriptFragmentHelper.h>

#include <qel/platform/devices/system/FileHandler.h>
#include <qel/platform/devices/system/Sys.h>
#include <qel/platform/objects/system/ObjModel.h>
#include <qel/serialization/fragments/FragmentManager.h>
#include <qel/utilities/graphs/BuiltInFragments.h>
#include <qel/utilities/graphs/GraphBuilder.h>

namespace QEL::Utilities {

using namespace Devices;
using Fragment = ScriptFragmentHelper::Fragment;

AutoPtr<Graphics::FragmentManager> ScriptFragmentHelper::mFragmentMgr;

Fragment ScriptFragmentHelper::AcquireFragment(const UString* name) {
    if (!name) return nullptr;
    // The factory comes first, which spares reading a registered fragment again. The library comes
    // before the built-in fragments, so a stored one of the same name wins.
    if (ObjModel::Factory().Contains(name)) return ObjModel::Factory().Create<AFragment>(name);

    InitializeFragmentManager();
    const Fragment stored = mFragmentMgr->LoadFragment(name);
    return stored ? stored : LoadBuiltInFragment(name);
}

void ScriptFragmentHelper::InitializeFragmentManager() {
    // The library path is read only when the manager is made; a later change of path shows only
    // after `Shutdown`.
    if (mFragmentMgr) return;

    FileHandler& files = Sys::FileHandler();
    const KString path = files.Find(files.FragmentLibraryPath(), EFileKind::EffectSourceOrHeader);
    mFragmentMgr = Make<Graphics::FragmentManager>(Graphics::EOperation::Read, path.c_str());
}

void ScriptFragmentHelper::Shutdown() {
    mFragmentMgr.Reset();
}

InParameter* ScriptFragmentHelper::SetInParameter(AFragment* fragment, const UString* name) {
    // Sets nothing itself: it finds the input for the caller to set.
    return fragment ? fragment->Input(fragment->Inputs().IndexOfName(name)) : nullptr;
}

InParameter* ScriptFragmentHelper::SetInParameter(AFragment* fragment, const wchar_t* name) {
    return SetInParameter(fragment, Intern(name));
}

bool ScriptFragmentHelper::SetFinalToNULL(AFragment* fragment) {
    InParameter* target = SetInParameter(fragment, "final"_id);
    if (!target) return false;

    target->IsUnique(true);
    target->AsObject(nullptr);
    return true;
}

AutoPtr<FragmentGraph> ScriptFragmentHelper::FragmentToFragmentGraph(AFragment* fragment, const UString* name) {
    auto graph = Make<FragmentGraph>();
    // A graph that cannot take the fragment is dropped, so callers get null rather than an empty
    // graph.
    if (!fragment || !graph->AddGraph(fragment->Output(0))) return nullptr;

    graph->Name(name);
    return graph;
}

Fragment ScriptFragmentHelper::MakeRenderingGraph(GraphBuildState& state) {
    // The colour state lives in the caller's request and outlasts the builder. Left at `Grey` by
    // an earlier frame, it would keep `AddImagePasses` from making this one grey.
    state.mColourState = GraphBuildState::EColourState::Colour;
    return GraphBuilder(state).AddFrame().Result();
}

Fragment ScriptFragmentHelper::CreateBackgroundGraph(GraphBuildState& state) {
    // Null also when the request names neither a background nor a clear flag, so null alone does
    // not prove a failure.
    return GraphBuilder(state).AddBackground().Result();
}

Fragment ScriptFragmentHelper::AppendBeautyGraph(GraphBuildState& state, Fragment head) {
    return GraphBuilder(state, std::move(head)).AddBeauty().Result();
}

Fragment ScriptFragmentHelper::AppendEffectsGraph(GraphBuildState& state, Fragment head) {
    return GraphBuilder(state, std::move(head)).AddOcclusion().AddStyles().Result();
}

Fragment ScriptFragmentHelper::AppendSSAOGraph(GraphBuildState& state, Fragment head) {
    return GraphBuilder(state, std::move(head)).AddOcclusion().Result();
}

Fragment ScriptFragmentHelper::AppendNPRGraph(GraphBuildState& state, Fragment head) {
    return GraphBuilder(state, std::move(head)).AddStyles().Result();
}

Fragment ScriptFragmentHelper::AppendBeautyPostProcessGraph(GraphBuildState& state, Fragment head) {
    return GraphBuilder(state, std::move(head)).AddBeautyPasses().Result();
}

Fragment ScriptFragmentHelper::MakeImageLineAndMergeGraph(GraphBuildState& state, Fragment head) {
    // A null head is allowed if there are lines to draw; they then stand alone.
    return GraphBuilder(state, std::move(head)).AddLines().Result();
}

Fragment ScriptFragmentHelper::AppendStrokeGraph(GraphBuildState& state, Fragment head) {
    return GraphBuilder(state, std::move(head)).AddStrokes().Result();
}

Fragment ScriptFragmentHelper::AppendImageProcessGraph(GraphBuildState& state, Fragment head) {
    // Goes by the colour state that earlier calls left in `state`: after an ink pass from
    // `AppendBeautyPostProcessGraph` it does not make the image grey again.
    return GraphBuilder(state, std::move(head)).AddImagePasses().Result();
}

} // namespace QEL::Utilities
