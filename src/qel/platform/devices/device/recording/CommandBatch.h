#pragma once

#include <qel/platform/devices/device/recording/Commands.h>
#include <qel/platform/objects/memory/SmallBytes.h>

#include <algorithm>
#include <cstring>

namespace QEL::Devices {

/// A run of commands that depends on no batch before it, and the resources that they name. Batches are reused, and keep
/// their memory, so that recording allocates nothing.
class CommandBatch {
public:
    /// One command as it lies in a batch.
    class Record {
    public:
        Record(ECommand code, std::span<const std::byte> bytes) : mCode(code), mBytes(bytes) {}

        ECommand Code() const { return mCode; }

        template <class Command>
        Command As() const {
            Command command;
            std::memcpy(static_cast<void*>(&command), mBytes.data(), sizeof command);
            return command;
        }

        template <class Command>
        std::span<const std::byte> PayloadOf() const {
            return mBytes.subspan(sizeof(Command));
        }

    private:
        ECommand mCode;
        std::span<const std::byte> mBytes;
    };

    /// Some hundred draws: enough to make waking the render thread cheap, few enough to keep it working alongside.
    static constexpr std::size_t kFullSize = 48 * 1024;

    CommandBatch() : mBytes(2 * kFullSize) {}

    /// Throws std::bad_alloc when the batch must grow and cannot; it is then as it was.
    template <class Command>
    void Add(const Command& command, std::span<const std::byte> payload = {}) {
        static_assert(std::is_trivially_copyable_v<Command>);
        const Header header{Command::kCode, std::uint32_t(sizeof command + payload.size())};
        MakeRoom(header);
        Append(header, command, payload);
    }

    /// Add, with a payload of `size` bytes that `write` puts where it is given, in one go.
    template <class Command, class WritePayload>
    void Add(const Command& command, std::size_t size, WritePayload&& write) {
        static_assert(std::is_trivially_copyable_v<Command>);
        const Header header{Command::kCode, std::uint32_t(sizeof command + size)};
        MakeRoom(header);
        // As Append: the bytes written may alias any member.
        const std::size_t end = mSize + sizeof header + header.size;
        std::byte* const at = mBytes.data() + mSize;
        std::memcpy(at, &header, sizeof header);
        std::memcpy(at + sizeof header, &command, sizeof command);
        write(at + sizeof header + sizeof command);
        mSize = end;
    }

    /// Adds a last command of no payload into the room that every Add leaves, so that a batch is closed, as it is
    /// handed over from a destructor or a flush, without asking for memory.
    template <class Command>
    void Close(const Command& command) noexcept {
        static_assert(std::is_trivially_copyable_v<Command> && sizeof(Header) + sizeof(Command) <= kClosingRoom);
        Append(Header{Command::kCode, std::uint32_t(sizeof command)}, command, {});
    }

    /// Keeps `resource` alive until the batch has been carried out, and answers its address.
    template <class Resource>
    Resource* Retain(const std::shared_ptr<Resource>& resource) {
        if (resource) mRetained.push_back(resource);
        return resource.get();
    }

    /// Whether `resource` is among what the batch keeps alive: the textures that it draws into, copies or samples.
    bool Retains(const void* resource) const {
        return std::ranges::any_of(mRetained, [&](const auto& retained) { return retained.get() == resource; });
    }

    template <class Visitor>
    void ForEach(Visitor&& visit) const {
        for (std::size_t offset = 0; offset < mSize;) {
            // Another processor wrote the batch, some batches ago, so its lines are misses: those a few draws on are
            // asked for while this one is carried out.
            if (offset + kFetchAhead + kLine < mBytes.size()) {
                __builtin_prefetch(mBytes.data() + offset + kFetchAhead);
                __builtin_prefetch(mBytes.data() + offset + kFetchAhead + kLine);
            }
            Header header;
            std::memcpy(&header, mBytes.data() + offset, sizeof header);
            offset += sizeof header;
            visit(Record(header.code, {mBytes.data() + offset, header.size}));
            offset += header.size;
        }
    }

    /// Whether it is time to hand the batch over.
    bool IsFull() const { return mSize >= kFullSize; }

    void Clear() {
        mSize = 0;
        mRetained.clear();
    }

private:
    struct Header {
        ECommand code;
        std::uint32_t size;
    };
    /// A draw with the uniforms it changes takes about two cache lines; the distance covers a few draws.
    static constexpr std::size_t kLine = 64;
    static constexpr std::size_t kFetchAhead = 8 * kLine;
    /// What a closing command may take: the end of a span of counted samples.
    static constexpr std::size_t kClosingRoom = sizeof(Header) + sizeof(Commands::EndCounting);

    void MakeRoom(const Header& header) {
        const std::size_t needed = mSize + sizeof header + header.size + kClosingRoom;
        if (needed > mBytes.size()) mBytes.resize(std::max(mBytes.size() * 2, needed));
    }

    template <class Command>
    void Append(const Header& header, const Command& command, std::span<const std::byte> payload) {
        // Through one pointer, and the size once: bytes written may alias any member, which would be read again.
        std::byte* const at = mBytes.data() + mSize;
        std::memcpy(at, &header, sizeof header);
        std::memcpy(at + sizeof header, &command, sizeof command);
        if (!payload.empty()) Objects::CopyBytes(at + sizeof header + sizeof command, payload.data(), payload.size());
        mSize += sizeof header + sizeof command + payload.size();
    }

    std::vector<std::byte> mBytes;
    std::size_t mSize = 0;
    std::vector<std::shared_ptr<const void>> mRetained;
};

} // namespace QEL::Devices
