#pragma once

#include <string>

namespace Gallery {

/// Adds a scene to the gallery. Each scene's file defines one of these at namespace scope.
struct Scene {
    /// Draws the scene into `stem` + ".png" (further files get further endings); false when that fails.
    using DrawFunction = bool(const std::string& stem);

    Scene(const char* name, DrawFunction* draw);
};

} // namespace Gallery
