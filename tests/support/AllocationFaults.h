#pragma once

// A program that links qel_test_allocations counts the memory that operator new hands out on any thread, so that a
// test can tell the peak of some work, and let the process run out of memory on purpose.

#include <cstddef>
#include <thread>

namespace QEL::Testing {

/// What operator new has handed out and not had back, across all threads.
std::size_t LiveBytes();

/// The peak of the memory handed out while `work` ran, above what was live before. Not for two at once.
template <class Work>
std::size_t PeakBytesOf(const Work& work);

/// While it lives, memory runs out for our code on every thread of the process, the library's helpers as much as the
/// test's own, and for over-aligned types as for the others. Our code is the test program and the project's libraries;
/// what the standard library asks for is refused as what its caller asks for. The allocations of any other code (the
/// driver's shader compiler, or a library that the project uses) go through, since such code, built without
/// exceptions or not written for them, is left half-built by one thrown through it: a real driver does not run out
/// that way, and what it does is not what these tests test. They still count towards the budget. Only an allocation
/// that would be refused walks the stack to find whose it is, so that the window costs nothing more until memory has
/// run out, and nothing outside a window. Not for two at once.
class MemoryRunsOut {
public:
    /// Beyond `bytes` more than are live now, allocations throw std::bad_alloc; what is freed may be asked for again.
    static MemoryRunsOut AfterBytes(std::size_t bytes);
    /// After `count` more allocations, every one throws: memory is gone for good, also for what is freed.
    static MemoryRunsOut AfterAllocations(std::size_t count);

    MemoryRunsOut(const MemoryRunsOut&) = delete;
    MemoryRunsOut& operator=(const MemoryRunsOut&) = delete;
    ~MemoryRunsOut() { End(); }

    /// Memory is plentiful again.
    void End();
    /// Whether some allocation of our code was refused since it began; on a thread other than the one that began it.
    bool HasRefused() const;
    bool HasRefusedElsewhere() const;

private:
    MemoryRunsOut() = default;
};

/// Whether `work` throws. For the window in which memory is gone: a failed expectation there would ask for memory
/// itself, so a test notes what happened and checks it once the window has ended.
template <class Work>
bool HasThrown(const Work& work) {
    try {
        work();
        return false;
    } catch (...) {
        return true;
    }
}

namespace Detail {
void StartPeak();
std::size_t Peak();
} // namespace Detail

template <class Work>
std::size_t PeakBytesOf(const Work& work) {
    const std::size_t before = LiveBytes();
    Detail::StartPeak();
    work();
    return Detail::Peak() - before;
}

} // namespace QEL::Testing
