/*
 * Gives parameter names one spelling each, bound to a function that returns the interned string. A
 * constant is an instance of Interned for its text, so a misspelt constant fails to compile, where
 * a misspelt literal would just name a parameter that the stage lacks. Callers add the parentheses
 * to get the string, and pass it on to calls such as Declare, Argument or SetArgument. The nested
 * namespaces keep short names such as Enable apart.
 */
#pragma once

#include <qel/platform/objects/Core.h>

/// The names of the stages' parameters, as functions: `Parameters::Stages::BaseStage::Camera()`. What they mean is
/// told in the header of each stage.
namespace QEL::Graphics::Parameters::Stages {

// The text arrives as a template argument and not as a literal, so the literal operator is called
// by its full name. The result is that of writing "Camera"_id, and the two forms can be mixed.
template <NameLiteral Text>
const UString* Interned() {
    return operator""_id < Text>();
}

inline constexpr auto StageName = Interned<"Stage Name">;

namespace AParentStage {
inline constexpr auto ListOfStages = Interned<"List of Stages">;
}

namespace BaseStage {
inline constexpr auto ListOfAgentStrings = Interned<"List of Agent Strings">;
inline constexpr auto ListOfAgents = Interned<"List of Agents">;
// FixedFrameRateStage sets this one to steer its child, and RegionDrawStage keeps it away from its
// mask stage.
inline constexpr auto LODStrategy = Interned<"LOD Strategy">;
inline constexpr auto Viewport = Interned<"Viewport">;
inline constexpr auto OverrideEffectInstance = Interned<"Override Effect Instance">;
inline constexpr auto Camera = Interned<"Camera">;
inline constexpr auto Lighting = Interned<"Lighting">;
inline constexpr auto World = Interned<"World">;
// Spelling is not uniform: this text has no space, while "Clear Color Buffer" has two. Code that
// writes the literal itself has to match it exactly.
inline constexpr auto BackgroundColor = Interned<"BackgroundColor">;
inline constexpr auto ClearColorBuffer = Interned<"Clear Color Buffer">;
inline constexpr auto ClearDepthBuffer = Interned<"Clear Depth Buffer">;
// Names an argument and also a property: APostStage declares it in both sets.
inline constexpr auto Target = Interned<"Target">;
inline constexpr auto DepthStencil = Interned<"DepthStencil">;
inline constexpr auto StateList = Interned<"StateList">;
inline constexpr auto ImposterEffect = Interned<"ImposterEffect">;
inline constexpr auto ImposterMesh = Interned<"ImposterMesh">;
} // namespace BaseStage

namespace MultiTargetBaseStage {
// The numbered targets start at 1, whereas the textures of MultiPostStage start at 0.
inline constexpr auto NumTargets = Interned<"NumTargets">;
inline constexpr auto Target1 = Interned<"Target1">;
inline constexpr auto Target2 = Interned<"Target2">;
inline constexpr auto Target3 = Interned<"Target3">;
} // namespace MultiTargetBaseStage

namespace OpaqueStage {
inline constexpr auto TransparencyList = Interned<"Transparency List">;
}

namespace TransparentStage {
inline constexpr auto TransparencyMethod = Interned<"Transparency Method">;
}

namespace ShadowMapStage {
inline constexpr auto LightView = Interned<"Light View">;
inline constexpr auto TransparentObjectShadow = Interned<"Transparent Object Shadow">;
} // namespace ShadowMapStage

namespace Draw3dShadowsStage {
inline constexpr auto ShadowMapResolution = Interned<"Shadow Map Resolution">;
inline constexpr auto ShadowMapSecondDepth = Interned<"Shadow Map Second Depth">;
inline constexpr auto ShadowMapEffectInstance = Interned<"Shadow Map Effect Instance">;
inline constexpr auto ShadowMapTexture = Interned<"Shadow Map Texture">;
} // namespace Draw3dShadowsStage

namespace RegionDrawStage {
inline constexpr auto MaskWorld = Interned<"Mask World">;
inline constexpr auto DirectStenciling = Interned<"Direct Stenciling">;
inline constexpr auto InverseRegion = Interned<"Inverse Region">;
} // namespace RegionDrawStage

namespace RetainedStage {
// Combines the mode flags below by bitwise or: Draw | Save gives 2 + 4 = 6.
inline constexpr auto RetainedMode = Interned<"Retained Mode">;
// Combined in the same way: 3 names both the colour and the depth-stencil target.
inline constexpr auto RetainedTargets = Interned<"Retained Targets">;

/// The bits of "Retained Mode".
enum ERetainedStageModeFlags : int { Restore = 1, Draw = 2, Save = 4, Release = 8 };
/// The bits of "Retained Targets".
enum ERetainedStageTargetsFlags : int { ColorTarget = 1, DepthStencilTarget = 2 };
} // namespace RetainedStage

namespace TilingStage {
inline constexpr auto TargetImage = Interned<"Target Image">;
inline constexpr auto TileMargin = Interned<"Tile Margin">;
inline constexpr auto MultiSampleType = Interned<"MultiSample Type">;
inline constexpr auto MultiSampleQuality = Interned<"MultiSample Quality">;
} // namespace TilingStage

namespace FixedFrameRateStage {
// Here the constants are shorter than their texts, so a search for the text leads only to this
// place, and the uses are found by the constant.
inline constexpr auto Enable = Interned<"Enable Fixed Frame Rate">;
inline constexpr auto FrameRate = Interned<"Minimum Frames Per Second">;
} // namespace FixedFrameRateStage

namespace PostStage {
inline constexpr auto Texture = Interned<"Texture">;
// MultiPostStage takes its effect under this name too, since the common base declares it.
inline constexpr auto ImageEffectInstance = Interned<"Image Effect Instance">;
} // namespace PostStage

namespace MultiPostStage {
// Each of these is paired in PostStage.cpp with an effect parameter, "Texture0" with
// "InputTexture0" and so on, so a new one needs an entry there as well.
inline constexpr auto Texture0 = Interned<"Texture0">;
inline constexpr auto Texture1 = Interned<"Texture1">;
inline constexpr auto Texture2 = Interned<"Texture2">;
inline constexpr auto Texture3 = Interned<"Texture3">;
inline constexpr auto Texture4 = Interned<"Texture4">;
inline constexpr auto Texture5 = Interned<"Texture5">;
} // namespace MultiPostStage

} // namespace QEL::Graphics::Parameters::Stages

namespace QEL::Graphics {

/// The names that most stages use.
namespace StandardNames = Parameters::Stages::BaseStage;

} // namespace QEL::Graphics
