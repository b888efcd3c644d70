#include <qel/platform/data/Streams.h>

#include <algorithm>
#include <bit>

namespace QEL::Data {

static_assert(std::endian::native == std::endian::little, "values are streamed as they lie in memory");

namespace {

std::size_t StreamedSizeOf(tValue type) {
    return type == tValue::Struct ? 0 : SizeOf(type);
}

} // namespace

BinaryWriteStream::BinaryWriteStream(std::vector<std::string>& pieces, std::size_t pieceSize)
    : mBytes(pieces.empty() ? nullptr : &pieces.back()), mPieces(&pieces), mPieceSize(pieceSize) {
    if (!mBytes) StartPiece(0);
}

void BinaryWriteStream::Write(const void* values, tValue type, std::size_t count) {
    const std::size_t size = count * StreamedSizeOf(type);
    if (mPieces && size > mBytes->capacity() - mBytes->size()) StartPiece(size);
    mBytes->append(static_cast<const char*>(values), size);
}

void BinaryWriteStream::StartPiece(std::size_t least) {
    mBytes = &mPieces->emplace_back();
    mBytes->reserve(std::max(mPieceSize, least));
}

bool BinaryReadStream::Take(std::size_t count, std::string_view& bytes) {
    if (count > mRest.size()) {
        SkipToEnd();
        return false;
    }
    bytes = mRest.substr(0, count);
    mRest.remove_prefix(count);
    return true;
}

bool MemoryReadStream::OpenForRead() {
    mPosition = 0;
    return !mBytes.empty();
}

bool MemoryReadStream::CloseForRead() {
    mPosition = mBytes.size();
    return !mBytes.empty();
}

std::size_t MemoryReadStream::Read(void* buffer, std::size_t count) {
    const std::size_t copied = mBytes.copy(static_cast<char*>(buffer), count, mPosition);
    mPosition += copied;
    return copied;
}

std::size_t MemoryReadStream::RSeek(std::size_t offset, EStreamPosition from) {
    switch (from) {
    case EStreamPosition::Start: mPosition = std::min(offset, mBytes.size()); break;
    case EStreamPosition::Current: mPosition += std::min(offset, mBytes.size() - mPosition); break;
    case EStreamPosition::End: mPosition = mBytes.size(); break;
    }
    return mPosition;
}

} // namespace QEL::Data
