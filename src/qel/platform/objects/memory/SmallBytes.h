#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace QEL::Objects {

/// Whether the first `bytes` of both are equal. Uniform values and the like are often a few words long, for which a
/// call of memcmp costs more than the comparison; longer ones go to memcmp, which is faster there.
inline bool SameBytes(const void* aValue, const void* bValue, std::size_t bytes) {
    const auto* a = static_cast<const std::byte*>(aValue);
    const auto* b = static_cast<const std::byte*>(bValue);
    const auto load = [](const std::byte* at, auto word) {
        std::memcpy(&word, at, sizeof word);
        return word;
    };
    if (bytes > 16) return std::memcmp(a, b, bytes) == 0;
    if (bytes >= 8) {
        const std::size_t last = bytes - 8;
        return load(a, std::uint64_t{}) == load(b, std::uint64_t{}) &&
               load(a + last, std::uint64_t{}) == load(b + last, std::uint64_t{});
    }
    if (bytes >= 4) {
        const std::size_t last = bytes - 4;
        return load(a, std::uint32_t{}) == load(b, std::uint32_t{}) &&
               load(a + last, std::uint32_t{}) == load(b + last, std::uint32_t{});
    }
    for (std::size_t at = 0; at < bytes; ++at)
        if (a[at] != b[at]) return false;
    return true;
}

/// Copies `bytes`, most of them by moves of a size known here: values of a few words, and matrices of 16 floats.
inline void CopyBytes(void* to, const void* from, std::size_t bytes) {
    switch (bytes) {
    case 4: std::memcpy(to, from, 4); return;
    case 8: std::memcpy(to, from, 8); return;
    case 12: std::memcpy(to, from, 12); return;
    case 16: std::memcpy(to, from, 16); return;
    case 64: std::memcpy(to, from, 64); return;
    default: std::memcpy(to, from, bytes); return;
    }
}

} // namespace QEL::Objects
