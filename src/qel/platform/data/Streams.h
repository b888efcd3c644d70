#pragma once

#include <qel/platform/data/tValue.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace QEL::Data {

/// Appends values, little-endian and without any framing, to bytes that must outlive it.
class BinaryWriteStream {
public:
    explicit BinaryWriteStream(std::string& bytes) : mBytes(&bytes) {}
    /// Into pieces that, joined in order, are the stream: each new piece is given room for `pieceSize` bytes at once,
    /// and a value that does not fit in the last one starts the next. So a stream of hundreds of megabytes is never
    /// moved as it grows, nor held at twice its size in memory that is touched for the first time. Values are
    /// appended to the last of the pieces already there.
    BinaryWriteStream(std::vector<std::string>& pieces, std::size_t pieceSize);

    /// `None`, `Struct` and unknown types write nothing.
    void Write(const void* values, tValue type, std::size_t count);

private:
    void StartPiece(std::size_t least);

    /// The piece written to; with pieces, always their last.
    std::string* mBytes;
    std::vector<std::string>* mPieces = nullptr;
    std::size_t mPieceSize = 0;
};

/// Reads what a `BinaryWriteStream` wrote, from bytes that must outlive it.
class BinaryReadStream {
public:
    explicit BinaryReadStream(std::string_view bytes) : mRest(bytes) {}

    /// False when too little is left: the values stay as they are, and the stream is at its end. Inline, as a load
    /// reads every value of an archive through it.
    bool Read(void* values, tValue type, std::size_t count) {
        const std::size_t width = type == tValue::Struct ? 0 : SizeOf(type);
        if (width == 0) return true;
        if (count > mRest.size() / width) {
            SkipToEnd();
            return false;
        }
        if (type == tValue::Bool)
            for (std::size_t i = 0; i < count; ++i)
                static_cast<bool*>(values)[i] = mRest[i] != 0;
        else if (count > 0)
            std::memcpy(values, mRest.data(), count * width);
        mRest.remove_prefix(count * width);
        return true;
    }
    /// The next `count` bytes, where they lie, which the stream passes. The same as `Read` when too few are left.
    bool Take(std::size_t count, std::string_view& bytes);

    /// What is left to read, where it lies.
    std::string_view Rest() const { return mRest; }
    std::size_t Remaining() const { return mRest.size(); }
    bool AtEnd() const { return mRest.empty(); }
    void SkipToEnd() { mRest = {}; }

private:
    std::string_view mRest;
};

enum class EStreamPosition : int { Start = 0, Current = 1, End = 2 };

/// Bytes that are read piece by piece.
class IReadDataStream {
public:
    virtual ~IReadDataStream() = default;

    /// Goes to the start. False when there is nothing to read.
    virtual bool OpenForRead() = 0;
    virtual bool CloseForRead() = 0;
    virtual bool AvailableToRead() const = 0;
    /// Answers the number of bytes read.
    virtual std::size_t Read(void* buffer, std::size_t count) = 0;
    /// Answers the new position, which is never beyond the end.
    virtual std::size_t RSeek(std::size_t offset, EStreamPosition from) = 0;
};

/// Over bytes that must outlive it.
class MemoryReadStream : public IReadDataStream {
public:
    explicit MemoryReadStream(std::string_view bytes = {}) : mBytes(bytes) {}

    bool OpenForRead() override;
    bool CloseForRead() override;
    bool AvailableToRead() const override { return mPosition < mBytes.size(); }
    std::size_t Read(void* buffer, std::size_t count) override;
    std::size_t RSeek(std::size_t offset, EStreamPosition from) override;

protected:
    std::string_view mBytes;

private:
    std::size_t mPosition = 0;
};

} // namespace QEL::Data
