/*
 * Runs the workload named on the command line and holds the timing tools that workloads share.
 * Workload objects at namespace scope enter themselves in one map before main looks there for the
 * name; main then starts the device library, calls the function and turns its answer into the exit
 * code. Timing of several tasks goes through MeasureRounds, which keeps every round, so that
 * Measure and MeasureAndReport can take medians and ReportRatio can pair the times of one round.
 * Figures go to standard output and messages to standard error.
 */
#include <benchmarks/Bench.h>

#include <qel/platform/devices/system/Sys.h>
#include <qel/platform/objects/support/ScopeGuard.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>

#include <unistd.h>

namespace Bench {
namespace {

struct Entry {
    int defaultCount;
    Workload::RunFunction* run;
};

std::map<std::string, Entry>& Workloads() {
    // Made on first use, because the Workload constructors of other files can run before the
    // globals of this one exist.
    static std::map<std::string, Entry> sWorkloads;
    return sWorkloads;
}

double Milliseconds(clockid_t clock) {
    timespec now;
    clock_gettime(clock, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) * 1e-6;
}

// Takes a copy, since nth_element reorders it. Needs at least one entry; of an even number it
// answers the upper of the two in the middle, so of four the third.
double Median(std::vector<Timing> timings, double Timing::* member) {
    const auto middle = timings.begin() + std::ssize(timings) / 2;
    std::ranges::nth_element(timings, middle, {}, member);
    return *middle.*member;
}

int PrintUsage() {
    std::fprintf(stderr, "Usage: qel-bench WORKLOAD [COUNT]\nWorkloads:\n");
    for (const auto& [name, entry] : Workloads())
        std::fprintf(stderr, "  %s (%d)\n", name.c_str(), entry.defaultCount);
    // Differs from EXIT_FAILURE, which main returns for a wrong result.
    return 2;
}

/// Each task's time in every round, in the order of the tasks.
using Rounds = std::vector<std::vector<Timing>>;

Rounds MeasureRounds(const std::vector<std::function<void()>>& tasks, int rounds) {
    for (const auto& task : tasks)
        task();

    Rounds runs(tasks.size());
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t task = 0; task < tasks.size(); ++task)
            runs[task].push_back(TimeOnce(tasks[task]));
    }
    return runs;
}

} // namespace

Workload::Workload(const char* name, int defaultCount, RunFunction* run) {
    Workloads()[name] = {defaultCount, run};
}

// 0 counts as whole and so never reaches the logarithm. 0.002 has a logarithm of about -2.7,
// rounded down to -3, which gives 6 decimals: 0.002000. 12.34567 prints as 12.346.
void Report(std::string_view name, double value) {
    // Whole numbers as they are; others to a thousandth, and small ones to four significant digits at least (a pick
    // takes some two microseconds).
    const int decimals = value == std::floor(value) ? 0
                         : value < 1                ? std::max(5, 3 - int(std::floor(std::log10(std::abs(value)))))
                                                    : 3;
    std::printf("%.*s %.*f\n", int(name.size()), name.data(), decimals, value);
    std::fflush(stdout);
}

void Report(std::string_view name, const Timing& timing) {
    Report(std::string(name) + "_ms", timing.wallMs);
    Report(std::string(name) + "_cpu_ms", timing.cpuMs);
}

bool Check(bool condition, std::string_view message) {
    if (!condition) std::fprintf(stderr, "%.*s\n", int(message.size()), message.data());
    return condition;
}

Timing TimeOnce(const std::function<void()>& task) {
    const auto now = [] {
        return Timing{Milliseconds(CLOCK_MONOTONIC), Milliseconds(CLOCK_PROCESS_CPUTIME_ID),
                      Milliseconds(CLOCK_THREAD_CPUTIME_ID)};
    };
    const Timing start = now();
    task();
    const Timing end = now();
    return {end.wallMs - start.wallMs, end.cpuMs - start.cpuMs, end.callerMs - start.callerMs};
}

Timing Median(const std::vector<Timing>& timings) {
    return {Median(timings, &Timing::wallMs), Median(timings, &Timing::cpuMs), Median(timings, &Timing::callerMs)};
}

std::vector<Timing> Measure(const std::vector<std::function<void()>>& tasks, int rounds) {
    std::vector<Timing> medians;
    for (const std::vector<Timing>& run : MeasureRounds(tasks, rounds))
        medians.push_back(Median(run));
    return medians;
}

NamedRounds MeasureAndReport(const std::vector<std::pair<std::string_view, std::function<void()>>>& tasks, int rounds) {
    std::vector<std::function<void()>> functions;
    for (const auto& [name, function] : tasks)
        functions.push_back(function);

    Rounds runs = MeasureRounds(functions, rounds);
    NamedRounds named;
    for (std::size_t task = 0; task < tasks.size(); ++task) {
        Report(tasks[task].first, Median(runs[task]));
        // The map keeps only views of the names, so their characters have to outlive it.
        named[tasks[task].first] = std::move(runs[task]);
    }
    return named;
}

void ReportRatio(const NamedRounds& rounds, std::string_view task, std::string_view other) {
    const std::vector<Timing>& numerators = rounds.at(task);
    const std::vector<Timing>& denominators = rounds.at(other);
    std::vector<Timing> ratios;
    // Both tasks need the same number of rounds. Times of 2, 6 and 3 ms against 1, 3 and 1 give 2,
    // 2 and 3, and so a ratio of 2.
    for (std::size_t round = 0; round < numerators.size(); ++round)
        ratios.push_back({.wallMs = numerators[round].wallMs / denominators[round].wallMs});
    Report("ratio_" + std::string(task) + "_" + std::string(other), Median(ratios).wallMs);
}

double ResidentBytes() {
    double totalPages = 0;
    double residentPages = 0;
    std::ifstream("/proc/self/statm") >> totalPages >> residentPages;
    return residentPages * double(sysconf(_SC_PAGESIZE));
}

} // namespace Bench

int main(int argc, char** argv) {
    const auto workload = argc == 2 || argc == 3 ? Bench::Workloads().find(argv[1]) : Bench::Workloads().end();
    if (workload == Bench::Workloads().end()) return Bench::PrintUsage();

    // atoi gives 0 for text that does not begin with a number, so the check below turns that down
    // as well, before the library starts.
    const int count = argc == 3 ? std::atoi(argv[2]) : workload->second.defaultCount;
    if (count < 1) return Bench::PrintUsage();

    QEL::Devices::Sys::Initialize();
    const QEL::ScopeGuard shutDown([] { QEL::Devices::Sys::Shutdown(); });
    return workload->second.run(count) ? EXIT_SUCCESS : EXIT_FAILURE;
}
