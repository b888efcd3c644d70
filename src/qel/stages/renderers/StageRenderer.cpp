/*
 * Runs a root stage in a scope that restores the device, and looks parameters up among the root's
 * arguments before its properties.
 */
#include <qel/stages/renderers/StageRenderer.h>

#include <qel/stages/renderers/ScopedDeviceUse.h>

namespace QEL::Graphics {

bool StageRenderer::RenderFrame() {
    if (!mRoot || !VirtualDevice()) return false;

    const ScopedDeviceUse restore(*VirtualDevice());
    const bool succeeded = WithinMemory(L"StageRenderer", [&] { return mRoot->RunInternal(0.0, nullptr, true); });

    // A failed run clears the marks too, since the result is only returned afterwards.
    for (const AutoPtr<AParameter>& argument : mRoot->Arguments())
        argument->ClearChanged();
    return succeeded;
}

AParameter* StageRenderer::GetParameter(const UString* name) {
    if (!mRoot) return nullptr;

    AParameter* argument = mRoot->Arguments()[name];
    return argument ? argument : mRoot->Properties()[name];
}

} // namespace QEL::Graphics
