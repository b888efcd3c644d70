#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>

#include <unistd.h>

namespace QEL::Testing {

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

} // namespace QEL::Testing
