#pragma once

#include <array>

namespace QEL::Graphics {

/// Numbers of six decimals, spread over 0 to 1. Sketched lines draw on them, so that a drawing always looks the same.
extern const std::array<float, 1024> UniformRandomArray;

/// The index wraps around.
inline float UniformRandom(unsigned index) {
    return UniformRandomArray[index % UniformRandomArray.size()];
}

} // namespace QEL::Graphics
