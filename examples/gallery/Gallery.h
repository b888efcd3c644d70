#pragma once

#include <filesystem>
#include <string>

namespace Gallery {

/// Adds a scene to the gallery. Each scene's file defines one of these at namespace scope.
struct Scene {
    /// Draws the scene into `stem` + ".png" (further files get further endings); false when that fails.
    using DrawFunction = bool(const std::string& stem);

    Scene(const char* name, DrawFunction* draw);
};

/// Prints for each picture of the two folders how many of its pixels differ, and by how much at most in one channel.
/// Answers 0 when every picture is in both and the same, 1 when one is not, 2 when a folder is missing.
int ComparePictures(const std::filesystem::path& before, const std::filesystem::path& after);

} // namespace Gallery
