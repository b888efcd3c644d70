/*
 * Fills a table of 1024 fractions while compiling, from a fixed congruential sequence in whole
 * millionths, then overwrites the first sixteen entries and the last with set values.
 */
#include <qel/stylization/tessellation/UniformRandomArray.h>

#include <algorithm>
#include <cstdint>

namespace QEL::Graphics {
namespace {

// In millionths. Changing any of this changes the look of every sketched drawing.
constexpr int kFirst[] = {513870, 175741, 308652, 534534, 947628, 171736, 702231, 226431,
                          494773, 124720, 83899,  389647, 277226, 368071, 983437, 535398};
constexpr int kLast = 546001;
constexpr int kSmallest = 1256;
constexpr int kLargest = 998893;

constexpr std::array<float, 1024> MakeTable() {
    std::array<int, 1024> millionths{};
    std::uint64_t state = 1;
    for (int& entry : millionths) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        // Takes the high half of the state, since the low bits of such a sequence repeat after few
        // steps. The remainder runs from 0 to 997637, so entries stay within 1256 to 998893.
        entry = kSmallest + int((state >> 32) % (kLargest - kSmallest + 1));
    }
    *std::ranges::min_element(millionths) = kSmallest;
    *std::ranges::max_element(millionths) = kLargest;
    std::ranges::copy(kFirst, millionths.begin());
    millionths.back() = kLast;

    std::array<float, 1024> table{};
    std::ranges::transform(millionths, table.begin(), [](int entry) { return float(entry / 1e6); });
    return table;
}

} // namespace

// `constinit` rules out initialization at run time, so other static initializers can read the
// table.
constinit const std::array<float, 1024> UniformRandomArray = MakeTable();

} // namespace QEL::Graphics
