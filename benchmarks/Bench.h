#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string_view>
#include <utility>
#include <vector>

/// The frame of `qel-bench WORKLOAD [COUNT]`, which prints one `name value` line for each figure.
namespace Bench {

/// Adds a workload. Each workload's file defines one of these at namespace scope.
struct Workload {
    /// Called with the device library started; false when a result is wrong.
    using RunFunction = bool(int count);

    Workload(const char* name, int defaultCount, RunFunction* run);
};

void Report(std::string_view name, double value);

/// Prints `message` if `condition` is false, and answers `condition`.
bool Check(bool condition, std::string_view message);

constexpr int kDefaultRounds = 9;

struct Timing {
    double wallMs = 0;
    double cpuMs = 0;    ///< Of all threads. Says more than the wall clock on a busy machine.
    double callerMs = 0; ///< Of the measuring thread alone.
};

Timing TimeOnce(const std::function<void()>& task);

/// Of each kind of time by itself.
Timing Median(const std::vector<Timing>& timings);

/// The median times of each task, after a run to warm up. The tasks take turns, so that the machine's load falls on all
/// alike.
std::vector<Timing> Measure(const std::vector<std::function<void()>>& tasks, int rounds = kDefaultRounds);

/// Prints `name`_ms and `name`_cpu_ms.
void Report(std::string_view name, const Timing& timing);

/// Every round of each task, by the task's name.
using NamedRounds = std::map<std::string_view, std::vector<Timing>>;

/// Measures the tasks together, reports each one's median under its name, and answers every round.
NamedRounds MeasureAndReport(const std::vector<std::pair<std::string_view, std::function<void()>>>& tasks,
                             int rounds = kDefaultRounds);

/// Prints `ratio_`TASK`_`OTHER: the median over the rounds of TASK's wall time divided by OTHER's in the same round.
/// The machine's speed can change by a half for a frame or for seconds, so that the two tasks' medians come from
/// different speeds, while the two times of one round mostly come from the same.
void ReportRatio(const NamedRounds& rounds, std::string_view task, std::string_view other);

/// How much of the process lies in main memory.
double ResidentBytes();

/// How often the calling thread has called operator new.
std::uint64_t AllocationCount();

} // namespace Bench
