#pragma once

#include <qel/platform/objects/Format.h>

#include <bitset>
#include <cstddef>

namespace QEL::Devices {

using Objects::EFormat;

enum class ERasterUsage { ColorTarget = 1, DepthTarget = 2, Texture = 8 };

/// What a device can do. Filled when the device is made, and constant from then on.
struct ADeviceCaps {
    bool IsFormatSupported(EFormat format, ERasterUsage usage) const;

    /// `format` if it serves for `usage`, otherwise the nearest one that does; Unknown when there is none.
    EFormat GetCompatibleFormat(EFormat format, ERasterUsage usage) const;

    int featureLevel = 50;
    int shaderModel = 50;
    int maxSimultaneousTargets = 1;
    int maxTextureSize = 0; ///< Also of targets.
    int maxCubeSize = 0;
    int maxVolumeSize = 0;
    int maxSamples = 1;
    int maxVertexCount = 1 << 24;    ///< Of one buffer, and the bound of the indices of one draw.
    int maxIndexCount = 1 << 26;     ///< Of one draw.
    int maxPrimitiveCount = 1 << 24; ///< Of one draw.
    int maxVertexStride = 2048;      ///< Of the records of one vertex stream, in bytes.
    int maxAttributeOffset = 2047;   ///< Of a channel within its record, in bytes.
    /// The bytes of the uniform block from which the draws of a run read their values (kDrawRunBlock), where the
    /// device draws runs: the driver's largest block, up to what the longest run needs.
    std::size_t runBlockBytes = 0;
    bool supports32BitIndices = true;
    bool supportsOcclusionQueries = true;
    bool supportsDualSourceBlending = true;
    bool supportsMixedTargetFormats = true;
    bool upright = true;      ///< Pictures drawn into cube faces need no flip.
    float pixelCenter = 0.5f; ///< Where in a pixel its sample lies; 0.5 needs no shift.

    std::bitset<128> colorTargetFormats; ///< By format code.
};

} // namespace QEL::Devices
