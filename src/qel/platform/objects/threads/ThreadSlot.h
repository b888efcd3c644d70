#pragma once

#include <cstddef>

namespace QEL::Objects::Threads {

/// A small number that tells this thread from the others, handed out in turn as threads first ask and kept for the
/// thread's life. Data split in shards takes it modulo the number of shards, so that each thread works in a shard of
/// its own while there are no more threads than shards.
std::size_t ThisThreadSlot() noexcept;

} // namespace QEL::Objects::Threads
