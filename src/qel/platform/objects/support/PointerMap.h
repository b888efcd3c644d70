#pragma once

// A map from addresses to small values, for tables of many objects that are looked up far more often than iterated.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace QEL::Objects {

/// Keys are non-null addresses. The values lie beside their keys in one array, probed slot by slot from the key's
/// hash, so that a lookup mostly touches one cache line and adding allocates only as the array doubles.
template <class Key, class Value>
class PointerMap {
public:
    /// Null when the key is absent. Valid until the next insertion.
    const Value* Find(const Key* key) const {
        if (mSlots.empty() || !key) return nullptr;
        for (std::size_t at = Hash(key) & Mask(); mSlots[at].key; at = (at + 1) & Mask())
            if (mSlots[at].key == key) return &mSlots[at].value;
        return nullptr;
    }

    /// Finds or adds, with a value-initialized value. The key must not be null.
    Value& operator[](const Key* key) {
        if ((mCount + 1) * 2 > mSlots.size()) Grow();
        std::size_t at = Hash(key) & Mask();
        for (; mSlots[at].key; at = (at + 1) & Mask())
            if (mSlots[at].key == key) return mSlots[at].value;
        ++mCount;
        mSlots[at].key = key;
        return mSlots[at].value;
    }

    std::size_t Size() const { return mCount; }

    /// Makes room for `count` keys in all, so that adding up to them moves no slot. A table that grows by doubling
    /// to a million keys moves each about twice, into arrays that no cache holds.
    void Reserve(std::size_t count) {
        std::size_t size = mSlots.empty() ? kFirstSize : mSlots.size();
        while (count * 2 > size)
            size *= 2;
        if (size > mSlots.size()) Rehash(size);
    }

    /// Starts to bring the key's first slot into the cache, for a lookup soon after.
    /// Inlined always: as a call it would have no effect that the compiler must keep, and it would be dropped.
    [[gnu::always_inline]] void Prefetch(const Key* key) const {
        if (!mSlots.empty()) __builtin_prefetch(&mSlots[Hash(key) & Mask()]);
    }

    void Clear() {
        mSlots.clear();
        mCount = 0;
    }

private:
    struct Slot {
        const Key* key = nullptr;
        Value value{};
    };
    static constexpr std::size_t kFirstSize = 64;

    /// Addresses are aligned and close together, so their bits are mixed first.
    static std::size_t Hash(const Key* key) {
        constexpr int kShift = 33;
        constexpr std::uint64_t kMultiplier = 0xff51afd7ed558ccdULL;
        auto bits = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(key));
        bits ^= bits >> kShift;
        bits *= kMultiplier;
        bits ^= bits >> kShift;
        return static_cast<std::size_t>(bits);
    }

    std::size_t Mask() const { return mSlots.size() - 1; }

    void Grow() { Rehash(mSlots.empty() ? kFirstSize : mSlots.size() * 2); }

    void Rehash(std::size_t size) {
        std::vector<Slot> slots(size);
        const std::size_t mask = slots.size() - 1;
        for (const Slot& slot : mSlots) {
            if (!slot.key) continue;
            std::size_t at = Hash(slot.key) & mask;
            while (slots[at].key)
                at = (at + 1) & mask;
            slots[at] = slot;
        }
        mSlots = std::move(slots);
    }

    std::vector<Slot> mSlots;
    std::size_t mCount = 0;
};

} // namespace QEL::Objects
