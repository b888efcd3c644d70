#pragma once

#include <array>
#include <cstdint>

namespace QEL::Devices {

/// Bit 0x10 smooths minification, 0x04 magnification and 0x01 the step between levels. Stored in files.
enum class ETextureFilter : std::int32_t {
    Point = 0x00,
    PointMipLinear = 0x01,
    MagLinear = 0x04,
    MinLinear = 0x10,
    Bilinear = 0x14,
    Trilinear = 0x15,
    Anisotropic = 0x55,
};

/// What lies outside 0..1. Stored in files.
enum class ETextureAddress : std::int32_t { Wrap = 1, Mirror = 2, Clamp = 3, Border = 4, MirrorOnce = 5 };

/// How a texture is sampled.
struct SamplerDesc {
    bool operator==(const SamplerDesc&) const = default;

    ETextureFilter filter = ETextureFilter::Trilinear;
    ETextureAddress addressU = ETextureAddress::Wrap;
    ETextureAddress addressV = ETextureAddress::Wrap;
    ETextureAddress addressW = ETextureAddress::Wrap;
    float lodBias = 0.0f;
    float minLod = 0.0f;
    float maxLod = 1000.0f;
    std::int32_t maxAnisotropy = 1;
    std::array<float, 4> borderColor = {};
};

} // namespace QEL::Devices
