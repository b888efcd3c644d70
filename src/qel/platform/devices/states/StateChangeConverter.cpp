/*
 * Turns texts into enumerators by position: each list names consecutive enumerators, and the index
 * of the matching name is added to the number of the first. Find does the lookup; Read adds a
 * warning and serves the value enumerations, while state change names go to Find directly. A new
 * name must stand where its enumerator stands in the header, or the names after it give wrong
 * values.
 */
#include <qel/platform/devices/states/StateChangeConverter.h>

#include <qel/platform/devices/system/Sys.h>
#include <qel/platform/objects/strings/KString.h>

namespace QEL::Devices {
namespace {

/// `names` are those of consecutive values, from `first` on.
template <class Enum>
std::optional<Enum> Find(std::wstring_view text, Enum first, std::initializer_list<std::wstring_view> names) {
    const auto name =
        std::ranges::find_if(names, [&](std::wstring_view name) { return EqualsIgnoringCase(name, text); });
    // An empty text ends here too, since none of the names is empty.
    if (name == names.end()) return std::nullopt;
    // With first = ECull::None (1) and "CULLBACK" at index 2, the result is 1 + 2 = 3,
    // ECull::Back.
    return Enum(ToUnderlying(first) + (name - names.begin()));
}

template <class Enum>
std::optional<Enum> Read(std::wstring_view text, Enum first, std::initializer_list<std::wstring_view> names) {
    const std::optional<Enum> value = Find(text, first, names);
    if (!value) Sys::Warning(L"Unknown value of a render state:", text);
    return value;
}

} // namespace

// Goes past Read, so an unknown operation gives no warning here. Unknown is 0, just below the
// first listed enumerator, so no name can lead to it.
EStateChangeOp StateChangeConverter::StringToStateChangeOp(std::wstring_view text) {
    // clang-format off
    return Find(text, EStateChangeOp::FillMode, {
        L"FillMode", L"CullMode", L"ColorInterpolationEnable", L"DepthBias", L"DepthBiasBits", L"DepthBiasClamp",
        L"SlopeScaledDepthBias", L"DepthClipEnable", L"ScissorEnable", L"MultisampleEnable", L"AntialiasedLineEnable",
        L"PointSize", L"BlendFactor", L"AlphaToCoverageEnable", L"IndependentBlendEnable", L"BlendEnable",
        L"WriteMask", L"SourceBlend", L"DestinationBlend", L"BlendOperation", L"AlphaSourceBlend",
        L"AlphaDestinationBlend", L"AlphaBlendOperation", L"MultiSampleMask", L"DepthEnable", L"DepthWriteEnable",
        L"DepthFunction", L"StencilEnable", L"StencilReadMask", L"StencilWriteMask", L"ReferenceStencil",
        L"StencilFrontFaceOp", L"StencilBackFaceOp", L"AlphaTestEnabled", L"AlphaTestFunction", L"AlphaTestReference",
    }).value_or(EStateChangeOp::Unknown);
    // clang-format on
}

std::optional<EFillMode> StateChangeConverter::StringToFillMode(std::wstring_view text) {
    return Read(text, EFillMode::Wireframe, {L"FILLWIREFRAME", L"FILLSOLID"});
}

std::optional<ECull> StateChangeConverter::StringToCullMode(std::wstring_view text) {
    return Read(text, ECull::None, {L"CULLNONE", L"CULLFRONT", L"CULLBACK"});
}

// The index is the sum of the channel bits, red 1, green 2, blue 4 and alpha 8: "REDBLUEALPHA" is
// at 13 = 1 + 4 + 8. The channels must be written in that order; "BLUERED" matches nothing.
std::optional<EColorWriteEnable> StateChangeConverter::StringToColorWriteEnable(std::wstring_view text) {
    return Read(text, EColorWriteEnable::None,
                {L"NONE", L"RED", L"GREEN", L"REDGREEN", L"BLUE", L"REDBLUE", L"GREENBLUE", L"REDGREENBLUE", L"ALPHA",
                 L"REDALPHA", L"GREENALPHA", L"REDGREENALPHA", L"BLUEALPHA", L"REDBLUEALPHA", L"GREENBLUEALPHA",
                 L"REDGREENBLUEALPHA"});
}

// The names end at InvBlendFactor, 15, so the two second-source factors cannot be had from a text.
std::optional<EBlend> StateChangeConverter::StringToBlend(std::wstring_view text) {
    return Read(text, EBlend::Zero,
                {L"ZERO", L"ONE", L"SOURCECOLOR", L"INVSOURCECOLOR", L"SOURCEALPHA", L"INVSOURCEALPHA",
                 L"DESTINATIONALPHA", L"INVDESTINATIONALPHA", L"DESTINATIONCOLOR", L"INVDESTINATIONCOLOR",
                 L"SOURCEALPHASAT", L"BOTHSOURCEALPHA", L"BOTHINVSOURCEALPHA", L"BLENDFACTOR", L"INVBLENDFACTOR"});
}

std::optional<EBlendOperation> StateChangeConverter::StringToBlendOperation(std::wstring_view text) {
    return Read(text, EBlendOperation::Add, {L"ADD", L"SUBTRACT", L"REVERSESUBTRACT", L"MIN", L"MAX"});
}

std::optional<ECompare> StateChangeConverter::StringToCompare(std::wstring_view text) {
    return Read(text, ECompare::Never,
                {L"NEVER", L"LESS", L"EQUAL", L"LESSEQUAL", L"GREATER", L"NOTEQUAL", L"GREATEREQUAL", L"ALWAYS"});
}

// Some names differ from their enumerators, as "ZEROSTENCIL" does from Zero; only the position
// links them.
std::optional<EStencilOperation> StateChangeConverter::StringToStencilOperation(std::wstring_view text) {
    return Read(text, EStencilOperation::Keep,
                {L"KEEP", L"ZEROSTENCIL", L"REPLACE", L"INCREMENTSATURATION", L"DECREMENTSATURATION", L"INVERT",
                 L"INCREMENT", L"DECREMENT"});
}

} // namespace QEL::Devices
