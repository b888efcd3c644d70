#pragma once

#include <qel/platform/devices/fragments/shading/AFragmentEffect.h>
#include <qel/platform/devices/textures/TextureInstance.h>

namespace QEL::Devices {

/// Turns one output of a graph of shade fragments into a shader for a device.
class FragmentCompiler {
public:
    /// The device is borrowed.
    explicit FragmentCompiler(AVirtualDevice& device) : mDevice(device) {}

    /// An effect of that name in which `output` is the result of the given stage. With `cache`, it also takes the place
    /// of any effect that the device's cache has under the name. Null after a report to `Sys::Error`.
    AutoPtr<AFragmentEffect> CompileShader(OutParameter* output, EShaderType stage, bool cache, const UString* name);

private:
    AVirtualDevice& mDevice;
};

/// Registers in the class factory, until the device library shuts down, whichever of these it does not hold yet:
/// - the shade fragments "irradiance", "shaderGeom", "distantLight", "blinn", "cook" and "ashikhminIso";
/// - the whole shaders "blinnDistantLight", "ashikhminIsoDistantLight", "ashikhminIsoSpecOnlyDistantLight" and
///   "cook2LightTest", graphs with the keyword "fullShader".
void CreateBaseShaderFragments();

} // namespace QEL::Devices
