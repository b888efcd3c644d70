#include <support/AllocationFaults.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <limits>
#include <new>
#include <thread>

#include <malloc.h>

namespace QEL::Testing {
namespace {

constexpr std::size_t kPlenty = std::numeric_limits<std::size_t>::max();

std::atomic<std::size_t> gLiveBytes{0}, gPeakBytes{0};
/// Allocations that would take the live bytes beyond it throw.
std::atomic<std::size_t> gByteBudget{kPlenty};
/// How many more allocations succeed; once none is left, none ever is until the budget ends.
std::atomic<std::size_t> gAllocationsLeft{kPlenty};
std::atomic<bool> gHasRefused{false}, gHasRefusedElsewhere{false};
std::atomic<std::thread::id> gBeginner;

void Begin() {
    gHasRefused = false;
    gHasRefusedElsewhere = false;
    gBeginner = std::this_thread::get_id();
}

void NoteRefusal() {
    gHasRefused.store(true, std::memory_order_relaxed);
    if (std::this_thread::get_id() != gBeginner.load()) gHasRefusedElsewhere.store(true, std::memory_order_relaxed);
}

bool MayAllocate(std::size_t size) {
    if (gLiveBytes.load(std::memory_order_relaxed) + size > gByteBudget.load(std::memory_order_relaxed)) return false;
    std::size_t left = gAllocationsLeft.load(std::memory_order_relaxed);
    while (left != kPlenty) {
        if (left == 0) return false;
        if (gAllocationsLeft.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) return true;
    }
    return true;
}

void Counted(void* block) {
    const std::size_t live = gLiveBytes += malloc_usable_size(block);
    std::size_t peak = gPeakBytes.load();
    while (live > peak && !gPeakBytes.compare_exchange_weak(peak, live)) {
    }
}

} // namespace

std::size_t LiveBytes() {
    return gLiveBytes.load();
}

MemoryRunsOut MemoryRunsOut::AfterBytes(std::size_t bytes) {
    Begin();
    gByteBudget = gLiveBytes.load() + bytes;
    return {};
}

MemoryRunsOut MemoryRunsOut::AfterAllocations(std::size_t count) {
    Begin();
    gAllocationsLeft = count;
    return {};
}

void MemoryRunsOut::End() {
    gByteBudget = kPlenty;
    gAllocationsLeft = kPlenty;
}

bool MemoryRunsOut::HasRefused() const {
    return gHasRefused.load();
}

bool MemoryRunsOut::HasRefusedElsewhere() const {
    return gHasRefusedElsewhere.load();
}

namespace Detail {

void StartPeak() {
    gPeakBytes = gLiveBytes.load();
}

std::size_t Peak() {
    return gPeakBytes.load();
}

} // namespace Detail
} // namespace QEL::Testing

using namespace QEL::Testing;

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
    if (!MayAllocate(size)) {
        NoteRefusal();
        throw std::bad_alloc();
    }
    void* const block = std::malloc(size > 0 ? size : 1);
    if (!block) throw std::bad_alloc();
    Counted(block);
    return block;
}

// The driver's shader compiler also asks without throwing, and gives back with the plain delete below.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return operator new(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void operator delete(void* block) noexcept {
    if (!block) return;
    gLiveBytes -= malloc_usable_size(block);
    std::free(block);
}

void operator delete(void* block, std::size_t) noexcept {
    operator delete(block);
}

// Over-aligned types (alignas(64) and wider) come here, and run out as the others do.
void* operator new(std::size_t size, std::align_val_t alignment) {
    if (!MayAllocate(size)) {
        NoteRefusal();
        throw std::bad_alloc();
    }
    const auto align = static_cast<std::size_t>(alignment);
    // aligned_alloc wants a size that is a multiple of the alignment.
    void* const block = std::aligned_alloc(align, (std::max<std::size_t>(size, 1) + align - 1) / align * align);
    if (!block) throw std::bad_alloc();
    Counted(block);
    return block;
}

void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    try {
        return operator new(size, alignment);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void operator delete(void* block, std::align_val_t) noexcept {
    operator delete(block);
}

void operator delete(void* block, std::size_t, std::align_val_t) noexcept {
    operator delete(block);
}
