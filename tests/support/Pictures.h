#pragma once

#include <qel/platform/devices/images/Pixels.h>
#include <qel/platform/objects/Core.h>

#include <string_view>

namespace QEL::Testing {

/// To look at what a test drew: writes `name`.png into the folder that the environment variable QEL_PICTURES names, and
/// does nothing without it.
void DumpPicture(const Devices::PixelImage& image, std::string_view name);

/// The largest difference in any channel; infinite for a channel that is not a number, which would otherwise pass
/// every comparison.
float Difference(const vec4f& a, const vec4f& b);

/// The largest difference in any channel of any pixel, whatever the formats; infinite when the sizes differ.
float MaxDifference(const Devices::PixelImage& a, const Devices::PixelImage& b);

/// How many pixels of the first slices differ by more than `tolerance` in some channel. The sizes must be equal.
int CountDifferences(const Devices::PixelImage& a, const Devices::PixelImage& b, float tolerance = 1.5f / 255);

/// A flat image in which no two neighbouring pixels are alike, and which no flip or turn leaves as it is.
Devices::PixelImage PatternImage(int width, int height, EFormat format = EFormat::B8G8R8A8);

Devices::PixelImage FilledImage(int width, int height, const vec4f& color, EFormat format = EFormat::B8G8R8A8);

} // namespace QEL::Testing
