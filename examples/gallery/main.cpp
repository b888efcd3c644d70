// Usage: qel-gallery FOLDER [SCENE...]
//        qel-gallery --compare BEFORE AFTER
// Draws the named scenes, or all of them, into the folder; or compares two folders of pictures pixel by pixel.

#include "Gallery.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string_view>
#include <vector>

namespace {

std::map<std::string, Gallery::Scene::DrawFunction*>& Scenes() {
    static std::map<std::string, Gallery::Scene::DrawFunction*> scenes;
    return scenes;
}

bool DrawScene(const std::filesystem::path& folder, const std::string& name) {
    const auto scene = Scenes().find(name);
    if (scene == Scenes().end()) {
        std::fprintf(stderr, "There is no scene \"%s\".\n", name.c_str());
        return false;
    }

    const std::string stem = folder / name;
    const auto start = std::chrono::steady_clock::now();
    const bool drawn = scene->second(stem);
    const std::chrono::duration<double, std::milli> time = std::chrono::steady_clock::now() - start;
    std::printf("%-44s %7.0f ms%s\n", (stem + ".png").c_str(), time.count(), drawn ? "" : "  FAILED");
    return drawn;
}

constexpr const char* kUsage = "Usage: qel-gallery FOLDER [SCENE...]\n       qel-gallery --compare BEFORE AFTER\n";

} // namespace

Gallery::Scene::Scene(const char* name, DrawFunction* draw) {
    Scenes().emplace(name, draw);
}

int main(int argc, char** argv) {
    const std::string_view first = argc < 2 ? "" : argv[1];
    if (first == "--help" || first == "-h") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    // An option it does not know is a mistake, never a folder to write into.
    if (first.empty() || (first.starts_with('-') && first != "--compare")) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (first == "--compare") {
        if (argc == 4) return Gallery::ComparePictures(argv[2], argv[3]);
        std::fputs("Usage: qel-gallery --compare BEFORE AFTER\n", stderr);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);

    std::vector<std::string> names(argv + 2, argv + argc);
    if (names.empty()) {
        for (const auto& [name, draw] : Scenes())
            names.push_back(name);
    }

    bool allDrawn = true;
    for (const std::string& name : names)
        allDrawn &= DrawScene(folder, name);
    return allDrawn ? 0 : 1;
}
