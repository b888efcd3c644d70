#pragma once

#include <array>
#include <cstdint>

/// The fixed-function state of a device as plain values. Scripts see the numbers of all these enumerations.

namespace QEL::Devices {

inline constexpr int kMaxTargets = 8;

enum class EFillMode : std::int32_t { Wireframe = 2, Solid = 3 };

/// Which winding is the front is Sys::FrontIsCounterClockwise, as seen in the picture.
enum class ECull : std::int32_t { None = 1, Front = 2, Back = 3 };

enum class ECompare : std::int32_t {
    Never = 1,
    Less = 2,
    Equal = 3,
    LessEqual = 4,
    Greater = 5,
    NotEqual = 6,
    GreaterEqual = 7,
    Always = 8,
};

enum class EStencilOperation : std::int32_t {
    Keep = 1,
    Zero = 2,
    Replace = 3,
    IncrementSaturate = 4,
    DecrementSaturate = 5,
    Invert = 6,
    Increment = 7,
    Decrement = 8,
};

enum class EBlend : std::int32_t {
    Zero = 1,
    One = 2,
    SourceColor = 3,
    InvSourceColor = 4,
    SourceAlpha = 5,
    InvSourceAlpha = 6,
    DestinationAlpha = 7,
    InvDestinationAlpha = 8,
    DestinationColor = 9,
    InvDestinationColor = 10,
    SourceAlphaSaturate = 11,
    BothSourceAlpha = 12,    ///< As a source factor: SourceAlpha, with InvSourceAlpha for the destination.
    BothInvSourceAlpha = 13, ///< As a source factor: InvSourceAlpha, with SourceAlpha for the destination.
    BlendFactor = 14,
    InvBlendFactor = 15,
    SecondSourceColor = 16, ///< The fragment stage's `layout(location = 0, index = 1)` output.
    InvSecondSourceColor = 17,
};

enum class EBlendOperation : std::int32_t { Add = 1, Subtract = 2, ReverseSubtract = 3, Min = 4, Max = 5 };

/// A set of channels; any sum of Red, Green, Blue and Alpha is valid.
enum class EColorWriteEnable : std::int32_t { None = 0, Red = 1, Green = 2, Blue = 4, Alpha = 8, Color = 7, All = 15 };

struct RasterizerDesc {
    bool operator==(const RasterizerDesc&) const = default;

    EFillMode fillMode = EFillMode::Solid;
    ECull cullMode = ECull::Back;
    float depthBias = 0.0f;         ///< In depth units, 0..1.
    std::int32_t depthBiasBits = 0; ///< In steps of the depth target; adds to depthBias.
    float depthBiasClamp = 0.0f;    ///< The largest total bias; 0 for no limit.
    float slopeScaledDepthBias = 0.0f;
    float pointSize = 1.0f;
    bool colorInterpolationEnable = true; ///< Off: flat colours. Applied by effects.
    bool depthClipEnable = true;
    bool scissorEnable = false;
    bool multisampleEnable = true;
    bool antialiasedLineEnable = false;
};

/// The stencil test of one side of a triangle.
struct _SStencilOperation {
    bool operator==(const _SStencilOperation&) const = default;

    EStencilOperation failOp = EStencilOperation::Keep;
    EStencilOperation depthFailOp = EStencilOperation::Keep;
    EStencilOperation passOp = EStencilOperation::Keep;
    ECompare function = ECompare::Always;
};

struct DepthStencilDesc {
    bool operator==(const DepthStencilDesc&) const = default;

    bool depthEnable = true; ///< Off: depth is neither tested nor written.
    bool depthWriteEnable = true;
    bool stencilEnable = false;
    std::uint8_t stencilReadMask = 0xFF;
    std::uint8_t stencilWriteMask = 0xFF;
    ECompare depthFunction = ECompare::LessEqual;
    std::int32_t referenceStencil = 0;
    _SStencilOperation frontFace;
    _SStencilOperation backFace;
};

/// The blending of one colour target.
struct TargetBlendDesc {
    bool operator==(const TargetBlendDesc&) const = default;

    bool blendEnable = false;
    EBlend sourceBlend = EBlend::One;
    EBlend destinationBlend = EBlend::Zero;
    EBlendOperation blendOperation = EBlendOperation::Add;
    EBlend alphaSourceBlend = EBlend::One;
    EBlend alphaDestinationBlend = EBlend::Zero;
    EBlendOperation alphaBlendOperation = EBlendOperation::Add;
    EColorWriteEnable writeMask = EColorWriteEnable::All;
};

struct BlendDesc {
    bool operator==(const BlendDesc&) const = default;

    bool alphaToCoverageEnable = false;
    bool independentBlendEnable = false; ///< Off: entry 0 serves every target.
    std::uint32_t multiSampleMask = ~0u;
    std::array<float, 4> blendFactor = {1.0f, 1.0f, 1.0f, 1.0f};
    std::array<TargetBlendDesc, kMaxTargets> targets;
};

/// A fragment is kept when `alpha function reference` holds. The device carries it; effects apply it.
struct AlphaTestDesc {
    bool operator==(const AlphaTestDesc&) const = default;

    bool enabled = false;
    ECompare function = ECompare::Always;
    float reference = 0.0f;
};

struct RenderStates {
    bool operator==(const RenderStates&) const = default;

    RasterizerDesc rasterizer;
    DepthStencilDesc depthStencil;
    BlendDesc blend;
    AlphaTestDesc alphaTest;
};

} // namespace QEL::Devices
