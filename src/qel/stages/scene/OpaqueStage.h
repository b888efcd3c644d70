#pragma once

#include <qel/stages/BaseStage.h>

namespace QEL::Graphics {

/// Draws the opaque items of a world, and sets the transparent ones aside.
///
/// Property: "Transparency List", the `TraversalStateList` of what the last frame set aside; none when the agent list
/// has no "TransparencyAgent".
class OpaqueStage : public BaseStage {
public:
    using BaseStage::BaseStage;

    bool RunInternal(double time, void* data, bool draw) override;
    void ComposeAgentPipeline(std::span<const UString* const> names) override;

protected:
    void InitializeParameterSets() override;
    void InitializePipeline() override;
};

} // namespace QEL::Graphics
