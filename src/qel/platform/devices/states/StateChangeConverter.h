#pragma once

#include <qel/platform/devices/states/StateDescs.h>

#include <optional>
#include <string_view>

namespace QEL::Devices {

/// One setter of an ExtendedStateSetter.
enum class EStateChangeOp {
    Unknown = 0,
    FillMode = 1,
    CullMode,
    ColorInterpolationEnable,
    DepthBias,
    DepthBiasBits,
    DepthBiasClamp,
    SlopeScaledDepthBias,
    DepthClipEnable,
    ScissorEnable,
    MultisampleEnable,
    AntialiasedLineEnable,
    PointSize,
    BlendFactor,
    AlphaToCoverageEnable,
    IndependentBlendEnable,
    BlendEnable = 16,
    WriteMask,
    SourceBlend,
    DestinationBlend,
    BlendOperation,
    AlphaSourceBlend,
    AlphaDestinationBlend,
    AlphaBlendOperation,
    MultiSampleMask = 24,
    DepthEnable,
    DepthWriteEnable,
    DepthFunction,
    StencilEnable,
    StencilReadMask,
    StencilWriteMask,
    ReferenceStencil,
    StencilFrontFaceOp = 32,
    StencilBackFaceOp,
    AlphaTestEnabled,
    AlphaTestFunction,
    AlphaTestReference = 36,
};

/// Reads the names by which command scripts call state changes and their values, in any case. An operation goes by its
/// enumerator ("CullMode"), a value by the name that Lua scripts know it by ("CULLBACK", "INVSOURCEALPHA", "KEEP").
/// A text that names no value gives nothing, with a warning.
class StateChangeConverter {
public:
    StateChangeConverter() = delete;

    /// Unknown for a text that names none.
    static EStateChangeOp StringToStateChangeOp(std::wstring_view text);

    static std::optional<EFillMode> StringToFillMode(std::wstring_view text);
    static std::optional<ECull> StringToCullMode(std::wstring_view text);
    static std::optional<EColorWriteEnable> StringToColorWriteEnable(std::wstring_view text);
    static std::optional<EBlend> StringToBlend(std::wstring_view text);
    static std::optional<EBlendOperation> StringToBlendOperation(std::wstring_view text);
    static std::optional<ECompare> StringToCompare(std::wstring_view text);
    static std::optional<EStencilOperation> StringToStencilOperation(std::wstring_view text);
};

} // namespace QEL::Devices
