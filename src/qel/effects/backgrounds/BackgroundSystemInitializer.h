#pragma once

namespace QEL::Graphics {

struct BackgroundSystemInitializer {
    /// Registers the gradient, the image and the sky, unless a host has announced backgrounds of its own by registering
    /// "VE_BackgroundSolid".
    static void InitializeAllFragments();
};

} // namespace QEL::Graphics
