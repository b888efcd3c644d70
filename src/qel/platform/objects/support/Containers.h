#pragma once

// The libraries use the standard containers; these are the few operations that those lack.

#include <algorithm>
#include <cstddef>
#include <functional>
#include <iterator>
#include <utility>

namespace QEL::Objects {

/// The position of the first element equal to `value`, or -1.
template <class Range, class Value>
int IndexOf(const Range& range, const Value& value) {
    int index = 0;
    for (const auto& element : range) {
        if (element == value) return index;
        ++index;
    }
    return -1;
}

template <class Range, class Value>
bool Contains(const Range& range, const Value& value) {
    return IndexOf(range, value) >= 0;
}

/// Removes in constant time: the last element fills the gap.
template <class Vector>
void RemoveUnorderedAt(Vector& list, std::size_t index) {
    std::swap(list[index], list.back());
    list.pop_back();
}

/// Removes the first element equal to `value`, the last filling the gap. False when there is none.
template <class Vector, class Value>
bool RemoveUnordered(Vector& list, const Value& value) {
    const int index = IndexOf(list, value);
    if (index >= 0) RemoveUnorderedAt(list, static_cast<std::size_t>(index));
    return index >= 0;
}

/// Makes room for `size` elements, and at least twice the room there was, so that a caller that reserves before each of
/// many additions still grows the vector geometrically.
template <class Vector>
void ReserveAtLeast(Vector& list, std::size_t size) {
    if (size > list.capacity()) list.reserve(std::max(size, 2 * list.capacity()));
}

/// One hash of several values, for the keys of unordered containers.
template <class... Values>
std::size_t HashOf(const Values&... values) {
    constexpr std::size_t kGoldenRatio = 0x9E3779B97F4A7C15;
    std::size_t hash = 0;
    ((hash = (hash ^ (hash >> 32) ^ std::hash<Values>()(values)) * kGoldenRatio), ...);
    return hash ^ (hash >> 32);
}

} // namespace QEL::Objects
