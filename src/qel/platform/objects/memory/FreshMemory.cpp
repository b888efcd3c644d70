#include <qel/platform/objects/memory/FreshMemory.h>

#include <qel/platform/objects/threads/Parallel.h>

#include <cstdint>

#include <sys/mman.h>
#include <unistd.h>

namespace QEL::Objects {

void MapInFreshMemory(void* begin, std::size_t bytes) {
#ifdef MADV_POPULATE_WRITE
    // A slice for each task, large enough that its call costs little beside its faults.
    constexpr std::size_t kSliceBytes = std::size_t(4) << 20;
    const auto pageSize = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto first = (reinterpret_cast<std::uintptr_t>(begin) + pageSize - 1) / pageSize * pageSize;
    const auto end = (reinterpret_cast<std::uintptr_t>(begin) + bytes) / pageSize * pageSize;
    if (end <= first) return;

    const std::size_t slices = (end - first + kSliceBytes - 1) / kSliceBytes;
    ParallelFor(0, slices, [&](std::size_t slice) {
        const std::uintptr_t from = first + slice * kSliceBytes;
        const std::uintptr_t to = std::min<std::uintptr_t>(end, from + kSliceBytes);
        // Only a hint: memory that cannot be mapped in now is mapped in when it is written.
        madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
    });
#else
    (void)begin;
    (void)bytes;
#endif
}

} // namespace QEL::Objects
