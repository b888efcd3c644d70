#pragma once

#include <qel/pipeline/APipeline.h>
#include <qel/stages/AContextStage.h>

namespace QEL::Graphics {

/// A stage that walks a world with agents, which it makes from their names.
class APipelineStage : public AContextStage {
public:
    /// Replaces the pipeline and all its agents. A name under which the class factory has no agent is skipped silently.
    virtual void ComposeAgentPipeline(std::span<const UString* const> names);

    /// Null until there is a pipeline; lasts until it is composed again.
    ListOfAgents* Agents() const { return mPipeline ? &mPipeline->Agents() : nullptr; }

protected:
    explicit APipelineStage(AVirtualDevice* device) : AContextStage(device) {}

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
};

} // namespace QEL::Graphics
