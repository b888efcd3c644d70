#pragma once

#include <qel/stages/APipelineStage.h>

namespace QEL::Graphics {

/// Binds and clears its targets, and draws a world into them with a list of agents.
///
/// Arguments:
/// - "World", "Camera": without either the targets are only cleared;
/// - "Target", "DepthStencil"; "Viewport", which when unset or of no width is the whole target;
/// - "BackgroundColor"; "Clear Color Buffer" and "Clear Depth Buffer" (true), the latter for the stencil too;
/// - "Lighting", a `GraphicScheme`; "Override Effect Instance", which replaces the effect of every item;
/// - "List of Agent Strings": a change makes all the agents anew;
/// - "LOD Strategy" (borrowed: the host keeps it while it is set), of which the LOD agent gets a clone at the first
///   run after it is set, and again whenever the agents are made anew;
/// - "ImposterEffect", "ImposterMesh": for the imposter agent;
/// - "StateList": the client states of the walk. With an unknown one nothing is drawn.
///
/// Properties: "Target" and "DepthStencil" as last bound; "List of Agents", the `ListOfAgents`.
///
/// A subclass may remove any argument that it has no use for.
class BaseStage : public CountedStage<BaseStage, APipelineStage> {
public:
    explicit BaseStage(AVirtualDevice* device) : CountedStage(device) {}

    /// False, after an error report and with nothing drawn, when an agent lacks a parameter that one of the
    /// arguments above goes into. False too, after the report of `ComposeAgentPipeline`, when an agent of the list
    /// could not be made; the others draw. Otherwise true.
    bool RunInternal(double time, void* data, bool draw) override;

protected:
    void InitializeParameterSets() override;
    void InitializePipeline() override;
    bool UpdatePipeline() override;
    bool UpdateLODStrategy(bool force);
    bool UpdateImposterAgent(bool force);

    /// False when the world or the camera is missing, or when the agents could not take their settings (see
    /// `AgentsUpToDate`).
    virtual bool InterpretParameters();
    /// Whether the last `InterpretParameters` could hand every setting to its agent.
    bool AgentsUpToDate() const { return mAgentsUpToDate; }
    /// Hands the value to the agent's parameter of that name; false, after an error report, when it has none.
    template <class Set>
    bool ConfigureAgent(const AAgent& agent, const UString* name, const Set& set) {
        AParameter* parameter = SettingParameter(agent, name);
        if (parameter) set(*parameter);
        mAgentsUpToDate = mAgentsUpToDate && parameter;
        return parameter != nullptr;
    }
    virtual void ClearTargets();
    /// Walks "World" with any context. False when there was no walk.
    bool Draw(ADrawContext& context);
    /// Clears, and with `hasScene` draws the world.
    void ClearAndDraw(bool hasScene);

    /// The standard list, with `extra` (if not null) before the draw agent.
    static ListOfPUStrings StandardAgentNames(const UString* extra = nullptr);
    void SetAgentNames(ListOfPUStrings names);

    /// Follows "BackgroundColor", where the stage has that.
    vec4f mBackgroundColor = kDefaultBackground;

private:
    static constexpr vec4f kDefaultBackground{0.55f, 0.88f, 1.0f, 1.0f};

    bool mAgentsUpToDate = true;
};

/// Draws into the first "NumTargets" of "Target", "Target1", "Target2" and "Target3", and publishes all four. With a
/// count outside 0 to 4 it binds and draws nothing.
class MultiTargetBaseStage : public BaseStage {
public:
    using BaseStage::BaseStage;

protected:
    void InitializeParameterSets() override;
    bool SetTargets() override;
};

} // namespace QEL::Graphics
