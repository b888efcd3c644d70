#pragma once

#include <qel/stages/BaseStage.h>

namespace QEL::Graphics {

/// Draws flat content in the order of the walk: the depth test always passes, and no face is culled. The draw context
/// is not given the time.
class Draw2dStage : public BaseStage {
public:
    using BaseStage::BaseStage;

    bool RunInternal(double time, void* data, bool draw) override;

protected:
    void InitializeParameterSets() override;
    void InitializePipeline() override;
};

} // namespace QEL::Graphics
