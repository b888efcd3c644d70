#pragma once

#include <latch>
#include <thread>
#include <vector>

namespace QEL::Testing {

/// Calls `body(0)` to `body(count - 1)` on as many threads, which start together, and waits for them.
template <class Body>
void RunOnThreads(int count, const Body& body) {
    std::latch start(count);
    std::vector<std::jthread> threads;
    for (int index = 0; index < count; ++index) {
        threads.emplace_back([&, index] {
            start.arrive_and_wait();
            body(index);
        });
    }
}

} // namespace QEL::Testing
