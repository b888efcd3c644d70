#pragma once

#include <cstddef>

namespace QEL::Objects::SmallBlockClasses {

/// Whether small blocks are pooled or shelved at all. Under AddressSanitizer every block comes from the heap and goes
/// back to it, where it sees them.
#ifdef __SANITIZE_ADDRESS__
inline constexpr bool kPooled = false;
#else
inline constexpr bool kPooled = true;
#endif

/// Sizes are served in steps of the alignment that `operator new` gives, so every block keeps that alignment.
inline constexpr std::size_t kGranule = __STDCPP_DEFAULT_NEW_ALIGNMENT__;

/// The class of `size` among `classes`: sizes up to `(c + 1) * kGranule` share class `c`. Zero, a size beyond the
/// last class, and every size where nothing is pooled give `classes` or more: such blocks come from the heap.
constexpr std::size_t ClassOf(std::size_t size, std::size_t classes) {
    return kPooled && size > 0 ? (size - 1) / kGranule : classes;
}

/// The size of every block of class `sizeClass`.
constexpr std::size_t BlockSizeOf(std::size_t sizeClass) {
    return (sizeClass + 1) * kGranule;
}

} // namespace QEL::Objects::SmallBlockClasses
