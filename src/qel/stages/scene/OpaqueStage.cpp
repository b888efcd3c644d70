#include <qel/stages/scene/OpaqueStage.h>

#include <qel/agents/drawing/TransparencyAgent.h>

namespace QEL::Graphics {

using Parameters::Stages::OpaqueStage::TransparencyList;

void OpaqueStage::InitializeParameterSets() {
    BaseStage::InitializeParameterSets();
    SetStageName(L"OpaqueStage");
    Properties().Declare(TransparencyList(), EParameterType::CountedObject);
}

void OpaqueStage::InitializePipeline() {
    SetAgentNames(StandardAgentNames(TransparencyAgent::InterfaceID()));
    UpdatePipelineAndClear();
}

void OpaqueStage::ComposeAgentPipeline(std::span<const UString* const> names) {
    BaseStage::ComposeAgentPipeline(names);

    const auto* agent = Agent<TransparencyAgent>();
    SetProperty(TransparencyList(), agent ? &agent->List() : nullptr);
}

bool OpaqueStage::RunInternal(double time, void* data, bool draw) {
    // The agent empties its list only when there is a walk; a frame without one must not show the last frame's items.
    if (const auto* agent = Agent<TransparencyAgent>(); agent && draw) agent->List().Clear();

    return BaseStage::RunInternal(time, data, draw);
}

} // namespace QEL::Graphics
