#pragma once

#include <cstddef>

namespace QEL::Objects {

/// Maps in the pages of memory that was allocated but not yet written, on several threads, so that the first writes
/// into it do not take a page fault for every page on one thread. Worth it for many megabytes, which malloc takes
/// fresh from the system each time. Does nothing where the system cannot; the contents are left as they are.
void MapInFreshMemory(void* begin, std::size_t bytes);

} // namespace QEL::Objects
