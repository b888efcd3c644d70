#pragma once

#include <qel/pipeline/APipeline.h>
#include <qel/stages/AContextStage.h>

namespace QEL::Graphics {

/// A stage that walks a world with agents, which it makes from their names.
///
/// Arguments: "List of Agent Strings", whose change makes all the agents anew. Property: "List of Agents", the
/// `ListOfAgents`.
class APipelineStage : public AContextStage {
public:
    /// Declares the parameters, makes the draw context and the agents, and attaches the stage if asked. False, with
    /// nothing done, without a device.
    bool Initialize(bool attach) override;

    /// Replaces the pipeline and all its agents. A name under which the class factory has no agent is left out, after
    /// an error report (see `CreateAgents`), and `AllAgentsMade` is false until the next composition.
    virtual void ComposeAgentPipeline(std::span<const UString* const> names);
    /// Whether the last composition found an agent for every name.
    bool AllAgentsMade() const { return mAllAgentsMade; }

    /// Null until there is a pipeline; lasts until it is composed again.
    ListOfAgents* Agents() const { return mPipeline ? &mPipeline->Agents() : nullptr; }

protected:
    explicit APipelineStage(AVirtualDevice* device) : AContextStage(device) {}

    virtual void InitializeParameterSets() = 0;
    /// Sets the agent list, and calls `UpdatePipelineAndClear`.
    virtual void InitializePipeline() = 0;
    /// Brings the agents up to date with the arguments that are marked as changed, and leaves the marks. False, after
    /// an error report, when an agent lacks a parameter that a setting goes into.
    virtual bool UpdatePipeline() = 0;
    /// Also clears the mark of the agent list.
    bool UpdatePipelineAndClear();

    /// Declares the property and the argument above.
    void DeclareAgentList();
    /// Makes the agents anew, and publishes them, while the agent list is marked as changed. Answers whether it did.
    bool ComposeChangedAgents();

    APipeline* Pipeline() const { return mPipeline.get(); }

    /// The first agent that is a `T`, or null.
    template <class T>
    T* Agent() const {
        return mPipeline ? FindAgent<T>(mPipeline->Agents()) : nullptr;
    }

    /// One walk with the stage's settings. False when the pipeline, the state or the world is missing.
    bool RunPipeline(ADrawContext& context, TraversalStatePtr state, IWorld* world);

private:
    std::unique_ptr<APipeline> mPipeline;
    bool mAllAgentsMade = true;
    /// "List of Agent Strings", which each run asks whether it has changed.
    RememberedLookup mAgentNames{StandardNames::ListOfAgentStrings()};
};

} // namespace QEL::Graphics
