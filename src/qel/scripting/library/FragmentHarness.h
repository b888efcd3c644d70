#pragma once

// A self-test of the fragment machinery, for a host to run on its own device.

#include <qel/platform/devices/fragments/AProcFragment.h>
#include <qel/toolkit/Forward.h>

namespace QEL::Objects {
class IWorld;
}

namespace QEL::Devices {
class AVirtualDevice;
class IRenderCamera;
} // namespace QEL::Devices

namespace QEL::Graphics {

/// "appendPF": of two strings, by default "A" and "B", it makes "{ AB }". Both inputs are named "a".
class CombineStringsPF : public Prototype<CombineStringsPF, AProcFragment, "CombineStringsPF"> {
public:
    CombineStringsPF();
    bool Run(AnyPointer) override;
};

/// "inOutPF": appends " + " and its second input to its first, in place. Its output is an alias of that input.
class InOutPF : public Prototype<InOutPF, AProcFragment, "InOutPF"> {
public:
    InOutPF();
    bool Run(AnyPointer) override;
};

/// Registers until the library shuts down: the standard script fragments, the base shader fragments, the scripts
/// "PaperPass", "Draw3D_1", "Draw3D_2" and "compileTest", the two classes above, and the graphs "PaperGraph",
/// "SimplestGraph", "procTest" and "inOutTest". Does nothing while "irradiance" is registered.
void CreateFragments();

/// Calls `CreateFragments`, then runs, writes and compiles each of those fragments once, drawing into the device's
/// target 0. Failures go to the report handler; a fragment that the class factory lacks is skipped.
void RunFragTest(AVirtualDevice* device, void* unused, IWorld* world, IRenderCamera* camera);

} // namespace QEL::Graphics
