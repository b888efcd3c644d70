// Replaces the program's operator new to count its calls. The array forms call these.

#include <benchmarks/Bench.h>

#include <cstdlib>
#include <new>

namespace {

thread_local std::uint64_t tAllocations = 0;

} // namespace

std::uint64_t Bench::AllocationCount() {
    return tAllocations;
}

// The address sanitizer has operators of its own, and checks that they pair up.
#ifndef __SANITIZE_ADDRESS__

void* operator new(std::size_t size) {
    ++tAllocations;
    if (void* const block = std::malloc(size > 0 ? size : 1)) return block;
    throw std::bad_alloc();
}

void operator delete(void* block) noexcept {
    std::free(block);
}

void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}

#endif
