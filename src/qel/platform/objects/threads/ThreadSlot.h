#pragma once

#include <cstddef>

namespace QEL::Objects::Threads {

namespace Detail {

/// This thread's slot plus one; 0 until the thread first asks. With a constant start and the initial-exec model, code
/// in every library reads it straight from the thread's block, without a guard or a call to find the block.
[[gnu::tls_model("initial-exec")]] extern constinit thread_local std::size_t tSlotPlusOne;

/// Hands this thread the next slot, and answers it plus one, as `tSlotPlusOne` now holds it.
std::size_t TakeSlot() noexcept;

} // namespace Detail

/// A small number that tells this thread from the others, handed out in turn as threads first ask and kept for the
/// thread's life. Data split in shards takes it modulo the number of shards, so that each thread works in a shard of
/// its own while there are no more threads than shards. Every counted object asks for it when it is made and when it
/// is destroyed, once for each class with an id that it belongs to, so it is read in line.
inline std::size_t ThisThreadSlot() noexcept {
    const std::size_t slotPlusOne = Detail::tSlotPlusOne;
    return (slotPlusOne != 0 ? slotPlusOne : Detail::TakeSlot()) - 1;
}

} // namespace QEL::Objects::Threads
