/*
 * Builds a pipeline of agents from a text and runs it over a world for each draw. The agents are
 * made when a configuration is set, but the renderer's own parameters are read only in Render, so
 * a changed value takes effect at the next draw. A parameter is looked up among the renderer's own
 * first, then through the agents in pipeline order. Render needs a non-null configuration to have
 * been set before.
 */
#include <qel/scripting/ScriptPipeRenderer.h>

#include <qel/scripting/ScriptInterpreter.h>

namespace QEL::Graphics {
namespace {

std::atomic<bool> gIsInitialized = false;

} // namespace

ScriptPipeRenderer::ScriptPipeRenderer(const UString* agents) {
    Name(InterfaceID());
    ScriptPipeRenderer::Configuration(agents);
}

// Delegates with the configuration text, so the agents are made anew instead of shared. The name
// follows in the body, since the delegated constructor has just set it to the interface's.
ScriptPipeRenderer::ScriptPipeRenderer(const ScriptPipeRenderer& source) : ScriptPipeRenderer(source.mConfiguration) {
    Name(source.Name());
}

bool ScriptPipeRenderer::Initialize() {
    return gIsInitialized = true;
}

bool ScriptPipeRenderer::IsInitialized() const {
    return gIsInitialized;
}

void ScriptPipeRenderer::Configuration(const UString* agents) {
    // Stored before the null test: after a null the getter answers null, while the former agents
    // stay and Render still runs them.
    mConfiguration = agents;
    if (!agents) return;

    mPipeline.Agents(CreateAgents(ScriptInterpreter::ConvertStringCSL(agents->View())));
    mIsConfigured = true;
}

AParameter* ScriptPipeRenderer::GetParameter(const UString* name) {
    if (AParameter* own = mParameters[name]) return own;

    for (const AutoPtr<AAgent>& agent : Agents()) {
        if (AParameter* input = agent->Parameters()[name]) return input;
        if (AParameter* result = agent->Results()[name]) return result;
    }
    return nullptr;
}

bool ScriptPipeRenderer::SetParameter(ScriptInterpreter& interpreter, const UString* name, const UString* value) {
    AParameter* parameter = GetParameter(name);
    return parameter && interpreter.SetParameter(*parameter, value);
}

bool ScriptPipeRenderer::SetParameter(ScriptInterpreter& interpreter, const UString* name, const AParameter* source) {
    return source && interpreter.SetParameter(GetParameter(name), nullptr, source);
}

bool ScriptPipeRenderer::Render(ADrawContext& context, IWorld* world) {
    if (!world || !mIsConfigured) return false;

    TraversalStatePtr state = TraversalState::NewTraversalState(mStateList->AsStringList());
    if (!state) return false;
    state->mAttributeID = Intern(mInputType->AsString());

    mPipeline.MultiThreaded(mMultiThreaded->AsBool());
    mPipeline.OccurrencePath(mOccurrencePath->AsBool());
    mPipeline.Run(context, std::move(state), world);
    return true;
}

} // namespace QEL::Graphics
