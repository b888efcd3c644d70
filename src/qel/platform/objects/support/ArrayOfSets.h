#pragma once

#include <numeric>
#include <span>
#include <vector>

namespace QEL::Objects {

/// Many small lists in one block of memory, filled once.
template <class T>
class ArrayOfSets {
public:
    ArrayOfSets() = default;

    /// `fill(add)` calls `add(set, member)` for every member. It runs twice, to count and to store, and must do the
    /// same both times. The members of a set keep their order.
    template <class Fill>
    ArrayOfSets(int setCount, const Fill& fill) : mStarts(std::size_t(setCount) + 2) {
        fill([this](int set, const T&) { ++mStarts[set + 2]; });
        std::partial_sum(mStarts.begin(), mStarts.end(), mStarts.begin());

        // Each set's cursor starts one place late, and so ends as the start of the next set.
        mMembers.resize(mStarts.back());
        fill([this](int set, const T& member) { mMembers[mStarts[set + 1]++] = member; });
    }

    std::span<T> operator[](int set) { return {mMembers.data() + mStarts[set], SizeOf(set)}; }
    std::span<const T> operator[](int set) const { return {mMembers.data() + mStarts[set], SizeOf(set)}; }

private:
    std::size_t SizeOf(int set) const { return std::size_t(mStarts[set + 1] - mStarts[set]); }

    std::vector<int> mStarts;
    std::vector<T> mMembers;
};

} // namespace QEL::Objects
