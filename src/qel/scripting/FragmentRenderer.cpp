/*
 * Runs a fragment as a frame, and finds its parameters under the names that stages use.
 */
#include <qel/scripting/FragmentRenderer.h>

#include <qel/scripting/ScriptInterpreter.h>
#include <qel/stages/StageParameters.h>
#include <qel/stages/renderers/ScopedDeviceUse.h>

namespace QEL::Graphics {

namespace {

// Names are compared as pointers, so they must be interned.
const UString* ScriptNameOf(const UString* name) {
    if (name == StandardNames::Target()) return "final"_id;
    if (name == StandardNames::World()) return "world"_id;
    if (name == StandardNames::Camera()) return "camera"_id;
    return name;
}

} // namespace

bool FragmentRenderer::RenderFrame() {
    if (!mInterpreter || !mFragment || !VirtualDevice()) return false;

    // Declared before the rendering, so it is destroyed after it, on every way out.
    const ScopedDeviceUse restore(*VirtualDevice());
    return WithinMemory(L"FragmentRenderer", [&] { return mInterpreter->RenderFragment(mFragment.Get()); });
}

AParameter* FragmentRenderer::GetParameter(const UString* name) {
    if (!mFragment) return nullptr;

    const UString* scriptName = ScriptNameOf(name);
    // An input hides an output of the same name.
    AParameter* input = mFragment->Inputs()[scriptName];
    return input ? input : mFragment->Outputs()[scriptName];
}

} // namespace QEL::Graphics
