#pragma once

#include <qel/pipeline/APipeline.h>
#include <qel/platform/devices/device/targets/BorrowedTarget.h>

namespace QEL::Graphics {

class LightCullingCache;

/// Asks the device which light volumes show in front of the scene. It draws the scene coarsely into a depth and stencil
/// target of its own, and then each volume's box as an occlusion query; no colour is written. The class factory must
/// know the library's agents.
class LightOcclusionPass {
public:
    /// The decisions go to `cache`, which must outlive the pass. The boxes are drawn with `volumeEffect`. An agent of
    /// the class factory that lacks a parameter which the pass sets is reported here, and the pass then never runs.
    LightOcclusionPass(LightCullingCache& cache, EffectInstance* volumeEffect);

    /// In the context's view, at the size of `target`. Leaves the device's targets and states as they were.
    /// False, with no decision made, when there is no depth target to be had or an agent lacks a parameter.
    bool Run(ADrawContext& context, ATarget& target, IWorld& lightWorld, IWorld& sceneWorld);

private:
    /// Before the pipelines, which the constructor fills.
    bool mIsComplete = true;
    APipeline mDepthPipeline;
    APipeline mQueryPipeline;
    BorrowedTarget mDepthStencil;
};

} // namespace QEL::Graphics
