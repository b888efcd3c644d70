#pragma once

#include <support/LiveObjects.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <unistd.h>

namespace QEL::Testing {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The address sanitizer keeps freed memory in quarantine, and the thread sanitizer's shadow and history grow with the
// memory that has ever been used, so the resident size grows without a leak; the leak checker judges the process at
// exit instead, and the release build the resident size.
inline constexpr bool kResidentSizeTellsLeaks = false;
#else
inline constexpr bool kResidentSizeTellsLeaks = true;
#endif

/// What the process holds of the system at one moment, to compare before and after a loop.
struct ProcessResources {
    static ProcessResources Now() {
        const auto countEntries = [](const char* folder) {
            return int(std::distance(std::filesystem::directory_iterator(folder), {}));
        };
        long totalPages = 0;
        long residentPages = 0;
        std::ifstream("/proc/self/statm") >> totalPages >> residentPages;
        return {countEntries("/proc/self/task"), countEntries("/proc/self/fd"),
                double(residentPages) * double(sysconf(_SC_PAGESIZE))};
    }

    int threads = 0;
    int openFiles = 0;
    double residentBytes = 0;
};

/// Fails the test unless `round` leaves no counted object, thread or open file behind, and hardly any memory. The first
/// rounds are not measured: drivers keep some things for the life of the process, made by the first devices.
template <class Round>
void ExpectRoundsLeakNothing(int rounds, const Round& round) {
    constexpr int kWarmUpRounds = 3;
    constexpr double kSlackBytes = 8e6;
    for (int warmUp = 0; warmUp < kWarmUpRounds; ++warmUp)
        round();

    const LiveObjects<> objects;
    const ProcessResources before = ProcessResources::Now();
    for (int measured = 0; measured < rounds; ++measured)
        round();
    const ProcessResources after = ProcessResources::Now();
    EXPECT_EQ(after.threads, before.threads);
    EXPECT_EQ(after.openFiles, before.openFiles);
    if (kResidentSizeTellsLeaks) {
        EXPECT_LT(after.residentBytes - before.residentBytes, kSlackBytes);
    }
}

} // namespace QEL::Testing
