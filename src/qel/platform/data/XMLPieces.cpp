#include <qel/platform/data/XMLPieces.h>

#include <qel/platform/objects/threads/Parallel.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace QEL::Data {

namespace {

constexpr std::size_t kNowhere = std::string_view::npos;

/// How far the depth may fall within a stretch and still be tracked, in elements.
constexpr int kReach = 64;

/// What the tags of one stretch of a document do to the depth, counted from the stretch's start. A tag belongs to the
/// stretch that holds its '<'.
struct StretchOfTags {
    int change = 0;
    int lowest = 0;
    /// By depth below the start, 0 to `kReach`: where the first start tag at that depth is.
    std::array<std::size_t, kReach + 1> firstStartBelow;
    /// Of the comments, sections, instructions and declarations.
    std::size_t firstMarkup = kNowhere;
    std::size_t lastMarkup = kNowhere;

    StretchOfTags() { firstStartBelow.fill(kNowhere); }
};

const char* Find(const char* from, const char* end, char c) {
    return from < end ? static_cast<const char*>(std::memchr(from, c, static_cast<std::size_t>(end - from))) : nullptr;
}

StretchOfTags ScanTags(std::string_view document, std::size_t begin, std::size_t end) {
    StretchOfTags stretch;
    const char* first = document.data();
    const char* last = first + document.size();
    int depth = 0;
    for (const char* at = first + begin; (at = Find(at, first + end, '<'));) {
        const char next = at + 1 < last ? at[1] : '\0';
        const auto offset = static_cast<std::size_t>(at - first);
        const bool isEnd = next == '/', isMarkup = next == '!' || next == '?';
        if (isEnd) {
            stretch.lowest = std::min(stretch.lowest, --depth);
        } else if (isMarkup) {
            if (stretch.firstMarkup == kNowhere) stretch.firstMarkup = offset;
            stretch.lastMarkup = offset;
        } else if (depth <= 0 && -depth <= kReach && stretch.firstStartBelow[-depth] == kNowhere) {
            stretch.firstStartBelow[-depth] = offset;
        }

        const char* close = Find(at, last, '>');
        if (!close) break;
        if (!isEnd && !isMarkup && close[-1] != '/') ++depth;
        at = close + 1;
    }
    stretch.change = depth;
    return stretch;
}

} // namespace

std::vector<std::size_t> CutsBetweenChildren(std::string_view document, std::size_t most) {
    // The first and the last stretch hold the start and the end of the element; those between tell its depth.
    constexpr std::size_t kFewestStretches = 3;
    const std::size_t count = std::min(most, document.size());
    if (count < kFewestStretches) return {};

    std::vector<StretchOfTags> stretches(count);
    Objects::ParallelFor(0, count, [&](std::size_t i) {
        stretches[i] = ScanTags(document, document.size() * i / count, document.size() * (i + 1) / count);
    });

    // Depth at the start of each stretch; the holder's children start where the depth is the least of the middle.
    std::vector<int> startDepth(count, 0);
    for (std::size_t i = 1; i < count; ++i)
        startDepth[i] = startDepth[i - 1] + stretches[i - 1].change;
    int holderDepth = startDepth[1] + stretches[1].lowest;
    for (std::size_t i = 1; i + 1 < count; ++i)
        holderDepth = std::min(holderDepth, startDepth[i] + stretches[i].lowest);
    if (holderDepth < 1) return {};

    std::vector<std::size_t> cuts;
    for (std::size_t i = 1; i < count; ++i) {
        const int below = startDepth[i] - holderDepth;
        if (below >= 0 && below <= kReach && stretches[i].firstStartBelow[below] != kNowhere)
            cuts.push_back(stretches[i].firstStartBelow[below]);
    }
    if (cuts.size() < 2) return {};

    const bool hasMarkupBetween = std::ranges::any_of(stretches, [&](const StretchOfTags& stretch) {
        return stretch.firstMarkup != kNowhere && stretch.lastMarkup >= cuts.front() &&
               stretch.firstMarkup < cuts.back();
    });
    if (hasMarkupBetween) return {};
    return cuts;
}

} // namespace QEL::Data
