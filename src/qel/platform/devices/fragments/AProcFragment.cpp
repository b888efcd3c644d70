/*
 * Runs a procedural fragment, reporting its start and end to the debug hook if one is set.
 */
#include <qel/platform/devices/fragments/AProcFragment.h>

#include <qel/platform/objects/support/ScopeGuard.h>

namespace QEL::Devices {

IScriptDebugHook* IScriptDebugHook::mDebugHook = nullptr;

bool AProcFragment::Execute(AnyPointer context, OutParameter* output) {
    // Read once, so that start and end reach the same hook.
    IScriptDebugHook* hook = IScriptDebugHook::mDebugHook;
    if (!hook) return Run(context);

    hook->StartFragment(this, context, output);
    // The guard also fires when `Run` throws.
    const ScopeGuard end([&] { hook->EndFragment(this, context); });
    return Run(context);
}

} // namespace QEL::Devices
