#include <qel/stages/APipelineStage.h>

namespace QEL::Graphics {

void APipelineStage::ComposeAgentPipeline(std::span<const UString* const> names) {
    mPipeline = std::make_unique<APipeline>(CreateAgents(names));
}

bool APipelineStage::RunPipeline(ADrawContext& context, TraversalStatePtr state, IWorld* world) {
    if (!mPipeline || !state || !world) return false;

    mPipeline->MultiThreaded(MultiThreaded());
    mPipeline->OccurrencePath(EnableOccurrencePath());
    mPipeline->Run(context, std::move(state), world);
    return true;
}

} // namespace QEL::Graphics
