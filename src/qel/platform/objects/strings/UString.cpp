#include <qel/platform/objects/strings/UString.h>

#include <qel/platform/objects/strings/KString.h>
#include <qel/platform/objects/strings/UniqueStringTable.h>
#include <qel/platform/objects/threads/Mutex.h>

#include <array>
#include <memory_resource>
#include <mutex>
#include <shared_mutex>
#include <vector>

namespace QEL::Objects {

struct UniqueStringTable::Storage {
    /// Texts are spread over shards by hash, so that threads that name buffers at the same time rarely meet.
    struct Shard {
        /// The strings by the hash of their texts, in slots that are probed one after the other from where the hash
        /// points, so that a lookup mostly touches one slot and the string that it finds.
        struct Slot {
            std::size_t hash = 0;
            const UString* string = nullptr;
        };

        const UString* Find(std::wstring_view text, std::size_t hash) const {
            const std::size_t mask = slots.size() - 1;
            for (std::size_t at = (hash >> kShardBits) & mask; slots[at].string; at = (at + 1) & mask)
                if (slots[at].hash == hash && slots[at].string->View() == text) return slots[at].string;
            return nullptr;
        }

        void Insert(const UString* string, std::size_t hash) {
            if (2 * (count + 1) > slots.size()) Grow();
            const std::size_t mask = slots.size() - 1;
            std::size_t at = (hash >> kShardBits) & mask;
            while (slots[at].string)
                at = (at + 1) & mask;
            slots[at] = {hash, string};
            ++count;
        }

        void Grow() {
            std::vector<Slot> old(slots.size() * 2);
            old.swap(slots);
            const std::size_t mask = slots.size() - 1;
            for (const Slot& slot : old) {
                if (!slot.string) continue;
                std::size_t at = (slot.hash >> kShardBits) & mask;
                while (slots[at].string)
                    at = (at + 1) & mask;
                slots[at] = slot;
            }
        }

        static constexpr std::size_t kFirstSlots = 64;

        /// Shared by those who find a text, which is how most ask: nodes of one form ask for the same names at once.
        Threads::ReadMostlyMutex mutex;
        std::pmr::monotonic_buffer_resource arena;
        std::vector<Slot> slots = std::vector<Slot>(kFirstSlots);
        std::size_t count = 0;
    };

    /// The low bits of a hash choose the shard, the others the slot.
    static constexpr unsigned kShardBits = 4;
    std::array<Shard, std::size_t(1) << kShardBits> shards;
};

UniqueStringTable::UniqueStringTable() : mStorage(std::make_unique<Storage>()) {}

UniqueStringTable::~UniqueStringTable() = default;

const UString* UniqueStringTable::Intern(std::wstring_view text) {
    const std::size_t hash = std::hash<std::wstring_view>()(text);
    auto& shard = mStorage->shards[hash & (mStorage->shards.size() - 1)];
    {
        const std::shared_lock reading(shard.mutex);
        if (const UString* found = shard.Find(text, hash)) return found;
    }

    const std::lock_guard lock(shard.mutex);
    if (const UString* found = shard.Find(text, hash)) return found;

    std::pmr::polymorphic_allocator<> allocator(&shard.arena);
    wchar_t* chars = allocator.allocate_object<wchar_t>(text.size() + 1);
    chars[text.copy(chars, text.size())] = L'\0';

    const auto* string = new (allocator.allocate_object<UString>()) UString({chars, text.size()});
    shard.Insert(string, hash);
    return string;
}

const UString* Intern(std::wstring_view text) {
    // Never destroyed: static destructors still use names.
    static auto* const sTable = new UniqueStringTable;
    return sTable->Intern(text);
}

const UString* Intern(const wchar_t* text) {
    return text ? Intern(std::wstring_view(text)) : nullptr;
}

const UString* InternA(std::string_view text) {
    return Intern(FromUTF8(text));
}

const UString* InternA(const char* text) {
    return text ? InternA(std::string_view(text)) : nullptr;
}

} // namespace QEL::Objects
