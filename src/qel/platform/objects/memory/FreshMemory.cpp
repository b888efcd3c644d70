#include <qel/platform/objects/memory/FreshMemory.h>

#include <qel/platform/objects/threads/Parallel.h>

#include <algorithm>
#include <cstdint>

#include <sys/mman.h>
#include <unistd.h>

namespace QEL::Objects {

void MapInFreshMemory(void* begin, std::size_t bytes) {
#ifdef MADV_POPULATE_WRITE
    // A slice for each task, large enough that its call costs little beside its faults.
    constexpr std::size_t kSliceBytes = std::size_t(4) << 20;
    const auto pageSize = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t skip = (pageSize - reinterpret_cast<std::uintptr_t>(begin) % pageSize) % pageSize;
    if (bytes <= skip) return;
    char* const first = static_cast<char*>(begin) + skip;
    const std::size_t length = (bytes - skip) / pageSize * pageSize;

    const std::size_t slices = (length + kSliceBytes - 1) / kSliceBytes;
    ParallelFor(0, slices, [&](std::size_t slice) {
        const std::size_t from = slice * kSliceBytes;
        // Only a hint: memory that cannot be mapped in now is mapped in when it is written.
        madvise(first + from, std::min(kSliceBytes, length - from), MADV_POPULATE_WRITE);
    });
#else
    (void)begin;
    (void)bytes;
#endif
}

} // namespace QEL::Objects
