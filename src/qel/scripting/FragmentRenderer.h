#pragma once

#include <qel/platform/devices/fragments/AFragment.h>
#include <qel/stages/renderers/AFrameRenderer.h>

namespace QEL::Graphics {

class ScriptInterpreter;

/// Draws a frame by handing a fragment to an interpreter, which it borrows.
class FragmentRenderer : public Prototype<FragmentRenderer, AFrameRenderer, "FragmentRenderer"> {
public:
    FragmentRenderer(AVirtualDevice* device, ScriptInterpreter* interpreter, AutoPtr<AFragment> fragment)
        : Prototype(device), mInterpreter(interpreter), mFragment(std::move(fragment)) {}

    /// The interpreter's answer; false without one, without a fragment, or when memory ran out.
    bool RenderFrame() override;
    /// "Target", "World" and "Camera" stand for the fragment's "final", "world" and "camera".
    AParameter* GetParameter(const UString* name) override;

private:
    ScriptInterpreter* const mInterpreter;
    const AutoPtr<AFragment> mFragment;
};

} // namespace QEL::Graphics
