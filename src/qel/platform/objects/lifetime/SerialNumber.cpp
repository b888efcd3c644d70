/*
 * Hands out numbers by one atomic increment, so concurrent callers never share one before
 * wraparound.
 */
#include <qel/platform/objects/lifetime/SerialNumber.h>

#include <atomic>

namespace QEL::Objects {

std::uint32_t SerialNumber::Next() noexcept {
    static std::atomic<std::uint32_t> sLast = 0;
    return sLast.fetch_add(1, std::memory_order_relaxed) + 1;
}

} // namespace QEL::Objects
