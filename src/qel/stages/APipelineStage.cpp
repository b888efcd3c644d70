/*
 * Builds a pipeline of agents from a list of names and runs it over a world with the stage's
 * settings. The changed mark on the name list drives this: while it is set, an update composes a
 * new pipeline and publishes its agents, and `UpdatePipelineAndClear` then removes it.
 */
#include <qel/stages/APipelineStage.h>

#include <qel/platform/objects/support/CodePlacement.h>

namespace QEL::Graphics {

bool APipelineStage::Initialize(bool attach) {
    if (!CheckDevice()) return false;

    // The parameter sets come first, because the pipeline reads its agent names from them.
    InitializeParameterSets();
    InitializeDrawContext();
    InitializePipeline();
    if (attach) Attach();
    return true;
}

void APipelineStage::DeclareAgentList() {
    Properties().Declare(StandardNames::ListOfAgents(), EParameterType::Object);
    Arguments().Declare(StandardNames::ListOfAgentStrings(), EParameterType::StringArray);
}

bool APipelineStage::ComposeChangedAgents() {
    const ParameterValue& names = Argument(mAgentNames);
    if (!names.IsChanged()) return false;

    ComposeAgentPipeline(names.AsStringList());
    // The published pointer leads into the pipeline, which has just been replaced, so it must be
    // set again.
    SetProperty(StandardNames::ListOfAgents(), Agents());
    return true;
}

bool APipelineStage::UpdatePipelineAndClear() {
    const bool updated = UpdatePipeline();
    if (AParameter* list = Arguments()[StandardNames::ListOfAgentStrings()]) list->ClearChanged();
    return updated;
}

void APipelineStage::ComposeAgentPipeline(std::span<const UString* const> names) {
    ListOfAgents agents = CreateAgents(names);
    // Names without an agent are left out, so three names that give two agents make this false.
    mAllAgentsMade = agents.size() == names.size();
    mPipeline = std::make_unique<APipeline>(std::move(agents));
}

QEL_PICK_ROAD bool APipelineStage::RunPipeline(ADrawContext& context, TraversalStatePtr state, IWorld* world) {
    if (!mPipeline || !state || !world) return false;

    // Read anew before each walk, so a changed setting takes effect with the next one.
    mPipeline->MultiThreaded(MultiThreaded());
    mPipeline->OccurrencePath(EnableOccurrencePath());
    mPipeline->Run(context, std::move(state), world);
    return true;
}

} // namespace QEL::Graphics
