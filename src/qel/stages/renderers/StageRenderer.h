#pragma once

#include <qel/stages/IStage.h>
#include <qel/stages/renderers/AFrameRenderer.h>

namespace QEL::Graphics {

/// Draws a frame by running a tree of stages, at time 0.
class StageRenderer : public Prototype<StageRenderer, AFrameRenderer, "StageRenderer"> {
public:
    StageRenderer(AVirtualDevice* device, AutoPtr<IStage> root) : Prototype(device), mRoot(std::move(root)) {}

    /// The root's answer; false without one, or when memory ran out. Afterwards none of its arguments is marked as
    /// changed.
    bool RenderFrame() override;
    AParameter* GetParameter(const UString* name) override;

private:
    const AutoPtr<IStage> mRoot;
};

} // namespace QEL::Graphics
