#pragma once

#include <qel/effects/ibl/IBLImageGeneratorFragment.h>
#include <qel/platform/devices/lighting/IBLInstance.h>

namespace QEL::Utilities {

using namespace Graphics;

/// Convolves the instance's cube on the context's device, and gives it the results as its reflections and its ambient
/// light. The levels are as for `IBLImageGeneratorFragment`; exponents that are not finite are refused. False, silently
/// and with the instance as it was, on failure. The context is only read, and may live in the caller's scope.
bool GenerateIBLMapsFromShininess(ADrawContext& context, IBLInstance& instance, float minShininess, float maxShininess,
                                  int shininessCount, IBLImageGeneratorFragment::EDimensions dimension, bool useMRT);

/// The same for exponents from 1 to 256.
bool GenerateIBLMaps(ADrawContext& context, IBLInstance& instance, int shininessCount,
                     IBLImageGeneratorFragment::EDimensions dimension, bool useMRT);

} // namespace QEL::Utilities
