#pragma once

#include <qel/pipeline/APipeline.h>
#include <qel/platform/devices/fragments/ARenderer.h>

namespace QEL::Graphics {

class ScriptInterpreter;

/// The renderer of scripts: a pipeline configured by a list of agents, such as "RealizeBoxAgent,SwapAgent,DrawAgent".
/// Names that are no agents in the class factory are skipped. For one thread at a time.
///
/// Its own parameters are "MultiThreaded" (false), "StateList" (the client states of a walk), "InputType" (the
/// attribute that is drawn, "BaseData") and "OccurrencePath" (true). A clone has new agents, and the default values.
class ScriptPipeRenderer : public Prototype<ScriptPipeRenderer, ARenderer, "ScriptPipeRenderer"> {
public:
    explicit ScriptPipeRenderer(const UString* agents = nullptr);
    ScriptPipeRenderer(const ScriptPipeRenderer& source);

    /// Nothing depends on these; the answer holds for the whole class.
    bool Initialize() override;
    bool IsInitialized() const override;

    const UString* Configuration() const override { return mConfiguration; }
    /// Null keeps the agents.
    void Configuration(const UString* agents) override;

    const ListOfAgents& Agents() const { return mPipeline.Agents(); }

    /// Its own, or else of the first agent that has such an input or result.
    AParameter* GetParameter(const UString* name) override;

    /// As the interpreter sets it from a text or from another parameter. False also when there is none of that name.
    bool SetParameter(ScriptInterpreter& interpreter, const UString* name, const UString* value);
    bool SetParameter(ScriptInterpreter& interpreter, const UString* name, const AParameter* source);

    /// False without a world or a configuration, and when "StateList" names an unknown client state.
    bool Render(ADrawContext& context, IWorld* world) override;

private:
    const UString* mConfiguration = nullptr;
    bool mIsConfigured = false;
    APipeline mPipeline;

    AParameterSet mParameters;
    AParameter* const mMultiThreaded = mParameters.Declare("MultiThreaded"_id, false);
    AParameter* const mStateList = mParameters.Declare("StateList"_id, EParameterType::StringArray);
    AParameter* const mInputType = mParameters.Declare("InputType"_id, L"BaseData");
    AParameter* const mOccurrencePath = mParameters.Declare("OccurrencePath"_id, true);
};

} // namespace QEL::Graphics
