#include <qel/platform/objects/strings/UString.h>

#include <qel/platform/objects/strings/KString.h>
#include <qel/platform/objects/strings/UniqueStringTable.h>
#include <qel/platform/objects/threads/Mutex.h>

#include <array>
#include <memory_resource>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

namespace QEL::Objects {

struct UniqueStringTable::Storage {
    /// Texts are spread over shards by hash, so that threads that name buffers at the same time rarely meet.
    struct Shard {
        /// Shared by those who find a text, which is how most ask: nodes of one form ask for the same names at once.
        Threads::ReadMostlyMutex mutex;
        std::pmr::monotonic_buffer_resource arena;
        std::unordered_map<std::wstring_view, const UString*> strings;
    };

    std::array<Shard, 16> shards;
};

UniqueStringTable::UniqueStringTable() : mStorage(std::make_unique<Storage>()) {}

UniqueStringTable::~UniqueStringTable() = default;

const UString* UniqueStringTable::Intern(std::wstring_view text) {
    auto& shard = mStorage->shards[std::hash<std::wstring_view>()(text) % mStorage->shards.size()];
    {
        const std::shared_lock reading(shard.mutex);
        if (const auto found = shard.strings.find(text); found != shard.strings.end()) return found->second;
    }

    const std::lock_guard lock(shard.mutex);
    if (const auto found = shard.strings.find(text); found != shard.strings.end()) return found->second;

    std::pmr::polymorphic_allocator<> allocator(&shard.arena);
    wchar_t* chars = allocator.allocate_object<wchar_t>(text.size() + 1);
    chars[text.copy(chars, text.size())] = L'\0';

    const auto* string = new (allocator.allocate_object<UString>()) UString({chars, text.size()});
    shard.strings.emplace(string->View(), string);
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
