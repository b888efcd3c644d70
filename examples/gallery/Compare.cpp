// `qel-gallery --compare BEFORE AFTER`: whether a change to the drawing code left the pictures as they were.

#include "Gallery.h"

#include <qel/platform/devices/images/ImageCodecs.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>

namespace Gallery {

namespace {

using QEL::Devices::PixelImage;

// Only names directly in the folder count, and the ending must be ".png" in lower case. The SVG
// files that a scene may write beside its picture are passed over.
std::set<std::string> PictureNames(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.is_regular_file() && entry.path().extension() == ".png") names.insert(entry.path().filename());
    return names;
}

/// Eight bits to a channel; nothing, with the reason, when the file cannot be read or decoded.
std::optional<PixelImage> ReadPicture(const std::filesystem::path& path, std::string& reason) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        reason = "cannot be opened";
        return std::nullopt;
    }
    // The whole file goes into memory, because the decoder takes its bytes as one string.
    const std::string bytes{std::istreambuf_iterator<char>(file), {}};
    std::optional<QEL::Devices::ImageSet> set = QEL::Devices::DecodePNG(bytes, reason);
    if (!set || set->images.empty()) return std::nullopt;
    // Only the first image of the set is compared.
    return std::move(set->images.front());
}

// A pixel counts once, however many of its channels differ.
struct Difference {
    long pixels = 0;
    /// Of one channel, 0 to 255.
    int largest = 0;
};

/// Both pictures have the same size and format.
Difference Compare(const PixelImage& before, const PixelImage& after) {
    // Four bytes to a pixel are taken for granted, and the fourth is compared like the others.
    constexpr int kChannels = 4;
    Difference difference;
    for (int y = 0; y < before.height; ++y) {
        // Read as unsigned, 200 and 100 differ by 100. As signed bytes they would be -56 and 100,
        // and differ by 156.
        const auto* rowBefore = reinterpret_cast<const unsigned char*>(before.Row(y));
        const auto* rowAfter = reinterpret_cast<const unsigned char*>(after.Row(y));
        // `x` counts bytes, not pixels: a row two pixels wide is visited at 0 and 4.
        for (int x = 0; x < before.width * kChannels; x += kChannels) {
            int largest = 0;
            for (int channel = x; channel < x + kChannels; ++channel)
                largest = std::max(largest, std::abs(rowBefore[channel] - rowAfter[channel]));
            // Bytes 10, 20, 30, 255 against 12, 20, 25, 255 add one pixel, with 5 as its largest
            // difference.
            difference.pixels += largest > 0;
            difference.largest = std::max(difference.largest, largest);
        }
    }
    return difference;
}

/// Prints one line for the picture. True when both folders hold it and its pixels are the same.
bool ComparePicture(const std::filesystem::path& before, const std::filesystem::path& after, const std::string& name) {
    std::string reason;
    const std::optional<PixelImage> old = ReadPicture(before / name, reason);
    // The second picture is read only when the first could be, so `reason` belongs to the file
    // that is named below.
    const std::optional<PixelImage> now = old ? ReadPicture(after / name, reason) : std::nullopt;

    std::printf("%-32s ", name.c_str());
    if (!old || !now) {
        std::printf("%s: %s\n", ((old ? after : before) / name).c_str(), reason.c_str());
    } else if (old->width != now->width || old->height != now->height || old->format != now->format) {
        // Compare takes its bounds from the old picture alone, so another size or format has to
        // end here, before any row is read.
        std::printf("%d x %d, now %d x %d\n", old->width, old->height, now->width, now->height);
    } else if (const Difference difference = Compare(*old, *now); difference.pixels > 0) {
        std::printf("%ld pixels differ, by up to %d\n", difference.pixels, difference.largest);
    } else {
        std::printf("the same\n");
        return true;
    }
    return false;
}

} // namespace

int ComparePictures(const std::filesystem::path& before, const std::filesystem::path& after) {
    // Both folders are checked before either is listed, since a directory_iterator throws when its
    // folder is missing.
    for (const std::filesystem::path& folder : {before, after}) {
        if (!std::filesystem::is_directory(folder)) {
            std::fprintf(stderr, "There is no folder \"%s\".\n", folder.c_str());
            return 2;
        }
    }

    const std::set<std::string> inBefore = PictureNames(before);
    const std::set<std::string> inAfter = PictureNames(after);
    // The union holds each name once and in sorted order, so the lines come out in the same order
    // on every run.
    std::set<std::string> names = inBefore;
    names.insert(inAfter.begin(), inAfter.end());

    bool allSame = true;
    for (const std::string& name : names) {
        if (!inBefore.contains(name) || !inAfter.contains(name)) {
            std::printf("%-32s only in %s\n", name.c_str(), (inBefore.contains(name) ? before : after).c_str());
            allSame = false;
        } else {
            // `&=` evaluates the call even after a difference was found, so each picture still
            // gets its line.
            allSame &= ComparePicture(before, after, name);
        }
    }
    // Two folders without any pictures count as the same.
    return allSame ? 0 : 1;
}

} // namespace Gallery
