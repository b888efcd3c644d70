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
/// - "LOD Strategy" (borrowed), of which the LOD agent gets a clone whenever it is set;
/// - "ImposterEffect", "ImposterMesh": for the imposter agent;
/// - "StateList": the client states of the walk. With an unknown one nothing is drawn.
///
/// Properties: "Target" and "DepthStencil" as last bound; "List of Agents", the `ListOfAgents`.
///
/// A subclass may remove any argument that it has no use for.
class BaseStage : public CountedStage<BaseStage, APipelineStage> {
public:
    explicit BaseStage(AVirtualDevice* device) : CountedStage(device) {}

    /// Always true.
    bool RunInternal(double time, void* data, bool draw) override;

protected:
    void InitializeParameterSets() override;
    void InitializePipeline() override;
    void UpdatePipeline() override;
    void UpdateLODStrategy(bool force);
    void UpdateImposterAgent(bool force);

    /// False when the world or the camera is missing.
    virtual bool InterpretParameters();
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
