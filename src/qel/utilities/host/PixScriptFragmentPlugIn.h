#pragma once

#include <qel/platform/devices/fragments/AProcFragment.h>
#include <qel/toolkit/Forward.h>

namespace QEL::Devices {
class AVirtualDevice;
}

namespace QEL::Utilities {

using namespace Graphics;

/// Shows command scripts in a graphics debugger: an event for each named script, and in it a marker for each command
/// that draws, clears, sets an effect or declares. Install it as `IScriptDebugHook::mDebugHook`.
class PixScriptFragmentPlugIn : public IScriptDebugHook {
public:
    /// The device is borrowed.
    explicit PixScriptFragmentPlugIn(AVirtualDevice& device) : mDevice(device) {}

    void StartFragment(AProcFragment*, AnyPointer, OutParameter*) override {}
    void StartProcedure(AProcFragment* fragment, AnyPointer context) override;
    void RunCommand(AProcFragment* fragment, AnyPointer context, int index, bool skipping) override;
    void EndFragment(AProcFragment* fragment, AnyPointer context) override;

    /// The marker for a command of a script; empty when it gets none.
    static KString MarkerOf(const AProcFragment* fragment, int index);

private:
    AVirtualDevice& mDevice;
};

} // namespace QEL::Utilities
