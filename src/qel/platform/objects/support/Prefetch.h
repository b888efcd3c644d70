#pragma once

namespace QEL::Objects {

/// Starts to bring the line at `address` into this processor's cache to be written, such as an object whose count of
/// references is about to change: fetched only for reading, the line would be asked for again, to be owned, at the
/// write. Only a hint, which never faults, whatever the address. On x86-64 the compiler emits that instruction only
/// for a target that names it, and else asks for reading, so there it is written out. Always inlined, as a call would
/// cost more than the fetch saves.
[[gnu::always_inline]] inline void PrefetchForWriting(const void* address) noexcept {
#if defined(__x86_64__)
    // The address goes in a register: as a memory operand it would be a dereference in the language.
    asm volatile("prefetchw (%0)" : : "r"(address)); // NOLINT(hicpp-no-assembler)
#else
    __builtin_prefetch(address, 1);
#endif
}

} // namespace QEL::Objects
