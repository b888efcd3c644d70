#pragma once

#include <qel/platform/devices/effects/format/EffectDescription.h>

namespace QEL::Devices {

/// Where a uniform gets its value: from the instance, or by its semantic from the draw.
enum class EValueSource : uint8_t {
    Parameter,
    World,
    WorldInverseTranspose,
    NormalMatrix,
    WorldView,
    WorldViewProjection,
    View,
    ViewInverse,
    Projection,
    ViewProjection,
    ViewProjectionInverse,
    Eye,
    ViewDirection,
    ViewportPixelSize,
    TileTransform,
    Time,
    DepthPriority,
    DrawOrderZ,
    OverrideColor,
    ClippingPlanes,
    ClippingPlaneCount,
    AlphaTestFunction,
    AlphaTestReference,
    TextureTransform,
    AmbientLight,
    /// The ambient light times the colour parameter that the `Reflectance` annotation names, once per draw.
    AmbientReflection,
    /// For each light, its colour times the colour parameter that the `Reflectance` annotation names, once per draw.
    DiffuseReflection,
    Lights,
    Shadows,
    ShadowMap,
    Environment,
    EnvironmentMap,
    DepthPeelingTexture,
};

/// `Parameter` for a uniform without one of the semantics above; nothing if its type does not suit its semantic.
std::optional<EValueSource> SourceOf(const Declaration& uniform);

} // namespace QEL::Devices
