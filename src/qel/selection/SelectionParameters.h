/*
 * Gives the selection and pick buffer stages their interned parameter names; the selection stage
 * declares its four as object arguments, and hands the context and hit list on to its agents under
 * the same names.
 */
#pragma once

#include <qel/stages/StageParameters.h>

namespace QEL::Graphics::Parameters::Stages {

namespace SelectionStage {
inline constexpr auto IntersectionList = Interned<"Intersection List">;
// No agent parameter carries the region: the stage sets it up and puts it in the draw context
// before the pipeline runs.
inline constexpr auto SelectionRegion = Interned<"Selection Region">;
inline constexpr auto SelectionContext = Interned<"Selection Context">;
inline constexpr auto SelectionCallbacks = Interned<"Selection Callbacks">;
} // namespace SelectionStage

namespace HWPickBufferStage {
inline constexpr auto RenderItemsList = Interned<"RenderItems List">;
inline constexpr auto RenderNodesList = Interned<"RenderNodes List">;
inline constexpr auto RenderPlacesList = Interned<"RenderPlaces List">;
} // namespace HWPickBufferStage

} // namespace QEL::Graphics::Parameters::Stages

namespace QEL::Graphics {

/// The agents of these stages use the same names.
namespace SelectionNames = Parameters::Stages::SelectionStage;
namespace PickBufferNames = Parameters::Stages::HWPickBufferStage;

} // namespace QEL::Graphics
