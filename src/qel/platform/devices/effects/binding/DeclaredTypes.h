#pragma once

// What the declarations of an effect text are to the rest of the device library.

#include <qel/platform/devices/device/resources/ShaderProgram.h>
#include <qel/platform/devices/effects/format/EffectDescription.h>
#include <qel/platform/objects/Core.h>

#include <span>

namespace QEL::Devices {

class AParameter;
class AVertexFormat;
class AVirtualDevice;

/// With the declared default; for a texture, the image that `ResourceName` names. A missing image is reported, as is
/// one that an effect from a package names by a path that starts at the root or climbs, which is not read; built-in
/// images are read.
AutoPtr<AParameter> MakeParameter(const Declaration& uniform, AVirtualDevice& device, bool isFromPackage);

EUniformType UniformTypeOf(const ShaderType& numericType);

/// The format cache's format with a field of floats for each attribute.
AutoPtr<AVertexFormat> MakeVertexFormat(std::span<const Declaration* const> attributes);

} // namespace QEL::Devices
