#include <qel/platform/data/ZipPackage.h>

#include <qel/platform/data/IXMLFrontEnd.h>
#include <qel/platform/devices/system/FileHandler.h>

#include <qel/platform/objects/memory/FreshMemory.h>
#include <qel/platform/objects/threads/Parallel.h>

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <tuple>
#include <unordered_set>
#include <utility>
#include <vector>

namespace QEL::Data {

namespace {

/// The extra field of an entry that says where its deflate stream may be cut: the plain size of every
/// piece but the last, then the compressed size of each piece, all 32-bit little-endian. Readers that do not know it
/// skip it, as they skip any field of an unknown id.
constexpr zip_uint16_t kPiecesField = 0x4651;
/// A piece smaller than this is not worth a thread, and a record that claims one is not believed.
constexpr std::size_t kLeastRecordedPiece = std::size_t(1) << 16;

void Append32(std::string& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
        out += static_cast<char>((value >> shift) & 0xFF);
}

std::uint32_t Read32(const zip_uint8_t* at) {
    return std::uint32_t(at[0]) | std::uint32_t(at[1]) << 8 | std::uint32_t(at[2]) << 16 | std::uint32_t(at[3]) << 24;
}

std::uint16_t Read16(const char* at) {
    return std::uint16_t(std::uint8_t(at[0]) | std::uint8_t(at[1]) << 8);
}

std::uint64_t Read64(const char* at) {
    return Read32(reinterpret_cast<const zip_uint8_t*>(at)) |
           std::uint64_t(Read32(reinterpret_cast<const zip_uint8_t*>(at + 4))) << 32;
}

std::uint32_t Read32(const char* at) {
    return Read32(reinterpret_cast<const zip_uint8_t*>(at));
}

/// What an entry's local header repeats of its central record.
struct EntryHeader {
    std::string_view name;
    std::uint16_t flags = 0, method = 0;
    std::uint32_t crc = 0;
    std::uint64_t compressedSize = 0, size = 0, offset = 0;
};

/// A 32-bit field of all ones stands for the next value of the zip64 extra field, in the order size, compressed size,
/// offset. False when the field lacks one.
bool TakeZip64(std::string_view extra, bool withOffset, EntryHeader& header) {
    constexpr std::uint64_t kInZip64 = 0xFFFFFFFF;
    std::uint64_t* wanted[] = {&header.size, &header.compressedSize, withOffset ? &header.offset : nullptr};
    if (std::ranges::none_of(wanted, [](const std::uint64_t* value) { return value && *value == kInZip64; }))
        return true;
    for (std::size_t at = 0; at + 4 <= extra.size(); at += 4 + Read16(extra.data() + at + 2)) {
        if (Read16(extra.data() + at) != 1) continue;
        const std::string_view field = extra.substr(at + 4, Read16(extra.data() + at + 2));
        std::size_t next = 0;
        for (std::uint64_t* value : wanted) {
            if (!value || *value != kInZip64) continue;
            if (next + 8 > field.size()) return false;
            *value = Read64(field.data() + next);
            next += 8;
        }
        return true;
    }
    return false;
}

/// The next `count` bytes; false where the file ends before.
bool ReadOn(std::ifstream& file, std::size_t count, std::string& bytes) {
    bytes.resize(count);
    return file.read(bytes.data(), static_cast<std::streamsize>(count)) && file.gcount() == std::streamsize(count);
}

/// `count` bytes at `offset`.
bool ReadAt(std::ifstream& file, std::uint64_t offset, std::size_t count, std::string& bytes) {
    file.clear();
    file.seekg(static_cast<std::streamoff>(offset));
    return ReadOn(file, count, bytes);
}

/// Where the central directory lies, and how many records it holds.
struct CentralDirectory {
    std::uint64_t offset = 0, size = 0, count = 0;
};

constexpr std::size_t kEndRecord = 22;

/// Where the end record stands in `tail`, the last bytes of the file. The comment after it may hold its signature too:
/// it is the one whose comment reaches the end of the file, or else the last that the file can hold.
std::size_t FindEndRecord(std::string_view tail) {
    constexpr std::string_view kSignature("PK\5\6", 4);
    std::size_t last = tail.npos;
    for (std::size_t at = tail.rfind(kSignature); at != tail.npos;
         at = at == 0 ? tail.npos : tail.rfind(kSignature, at - 1)) {
        if (at + kEndRecord > tail.size()) continue;
        if (at + kEndRecord + Read16(tail.data() + at + 20) == tail.size()) return at;
        if (last == tail.npos) last = at;
    }
    return last;
}

std::optional<CentralDirectory> FindCentralDirectory(std::ifstream& file, std::uint64_t fileSize) {
    constexpr std::size_t kMostComment = 0xFFFF, kLocator = 20, kZip64End = 56;
    std::string tail;
    const std::uint64_t tailSize = std::min<std::uint64_t>(fileSize, kEndRecord + kMostComment);
    if (!ReadAt(file, fileSize - tailSize, tailSize, tail)) return std::nullopt;
    const std::size_t end = FindEndRecord(tail);
    if (end == tail.npos) return std::nullopt;

    CentralDirectory directory{Read32(tail.data() + end + 16), Read32(tail.data() + end + 12),
                               Read16(tail.data() + end + 10)};
    if (directory.count != 0xFFFF && directory.size != 0xFFFFFFFF && directory.offset != 0xFFFFFFFF) return directory;

    // A field of all ones may be the value itself: writers that keep to the 16 and 32 bits while the values fit, as
    // this library's does for 65535 entries, write no zip64 records.
    std::string record;
    const std::uint64_t endAt = fileSize - tailSize + end;
    if (endAt < kLocator || !ReadAt(file, endAt - kLocator, kLocator, record) || !record.starts_with("PK\6\7"))
        return directory;
    if (!ReadAt(file, Read64(record.data() + 8), kZip64End, record) || !record.starts_with("PK\6\6"))
        return std::nullopt;
    return CentralDirectory{Read64(record.data() + 48), Read64(record.data() + 40), Read64(record.data() + 32)};
}

/// Whether the local header at the entry's offset names it, and says what its central record says of its method,
/// sum and sizes; where it leaves those to the descriptor after the data (flag bit 3), it may say 0 instead.
bool LocalHeaderAgrees(std::ifstream& file, const EntryHeader& central) {
    constexpr std::size_t kLocal = 30;
    constexpr std::uint16_t kSizesAfterData = 0x8;
    std::string fixed;
    if (!ReadAt(file, central.offset, kLocal, fixed) || !fixed.starts_with("PK\3\4")) return false;

    std::string rest;
    const std::size_t nameSize = Read16(fixed.data() + 26), extraSize = Read16(fixed.data() + 28);
    if (!ReadOn(file, nameSize + extraSize, rest)) return false;
    EntryHeader local{std::string_view(rest).substr(0, nameSize),
                      Read16(fixed.data() + 6),
                      Read16(fixed.data() + 8),
                      Read32(fixed.data() + 14),
                      Read32(fixed.data() + 18),
                      Read32(fixed.data() + 22)};
    if (!TakeZip64(std::string_view(rest).substr(nameSize), false, local)) return false;

    const bool mayBeZero = (local.flags & kSizesAfterData) != 0;
    const auto agrees = [&](std::uint64_t here, std::uint64_t there) {
        return here == there || (mayBeZero && here == 0);
    };
    return local.name == central.name && local.method == central.method && agrees(local.crc, central.crc) &&
           agrees(local.compressedSize, central.compressedSize) && agrees(local.size, central.size);
}

/// What is wrong, naming the first entry whose local header is at odds with its central record, or the central
/// directory where that cannot be read; none when nothing is. Readers that go by the local headers, as those that
/// stream a file do, would find other bytes in such an entry than those that go by the central directory.
std::optional<std::string> LocalHeaderAtOdds(const std::string& native) {
    constexpr std::string_view kUnreadable = "the central directory cannot be read";
    constexpr std::size_t kCentral = 46;
    std::ifstream file(native, std::ios::binary);
    std::error_code failure;
    const std::uintmax_t fileSize = std::filesystem::file_size(native, failure);
    const std::optional<CentralDirectory> directory =
        file && !failure ? FindCentralDirectory(file, fileSize) : std::nullopt;
    std::string records;
    if (!directory || directory->size > fileSize || !ReadAt(file, directory->offset, directory->size, records))
        return std::string(kUnreadable);

    std::size_t at = 0;
    for (std::uint64_t i = 0; i < directory->count; ++i) {
        if (at + kCentral > records.size() || !std::string_view(records).substr(at).starts_with("PK\1\2"))
            return std::string(kUnreadable);
        const char* record = records.data() + at;
        const std::size_t nameSize = Read16(record + 28), extraSize = Read16(record + 30);
        const std::size_t next = at + kCentral + nameSize + extraSize + Read16(record + 32);
        if (next > records.size()) return std::string(kUnreadable);

        EntryHeader central{std::string_view(records).substr(at + kCentral, nameSize),
                            Read16(record + 8),
                            Read16(record + 10),
                            Read32(record + 16),
                            Read32(record + 20),
                            Read32(record + 24),
                            Read32(record + 42)};
        const std::string_view extra = std::string_view(records).substr(at + kCentral + nameSize, extraSize);
        if (!TakeZip64(extra, true, central) || !LocalHeaderAgrees(file, central))
            return std::string(central.name) + ": the local header and the central directory disagree";
        at = next;
    }
    return std::nullopt;
}

} // namespace

/// Texts read as one.
class Joined {
public:
    explicit Joined(const std::vector<std::string_view>& texts) : mTexts(texts), mStarts(texts.size() + 1, 0) {
        for (std::size_t i = 0; i < texts.size(); ++i)
            mStarts[i + 1] = mStarts[i] + texts[i].size();
    }

    std::size_t Size() const { return mStarts.back(); }

    /// Up to `size` bytes from `start`, as views into the texts that hold them.
    std::vector<std::string_view> Parts(std::size_t start, std::size_t size) const {
        size = std::min(size, Size() - std::min(start, Size()));
        std::vector<std::string_view> parts;
        // From the last text that starts at or before `start`.
        for (auto text = std::size_t(std::ranges::upper_bound(mStarts, start) - mStarts.begin()) - 1; size > 0;
             ++text) {
            const std::string_view part = mTexts[text].substr(start - mStarts[text], size);
            if (!part.empty()) parts.push_back(part);
            start += part.size();
            size -= part.size();
        }
        return parts;
    }

private:
    const std::vector<std::string_view>& mTexts;
    /// Where each text starts, and at the end the size of all.
    std::vector<std::size_t> mStarts;
};

/// The raw deflate stream of some bytes and what the zip file says of them. Pieces of the bytes are deflated on
/// several threads, each a stream of its own that refers to nothing before it and ends on a byte with an empty stored
/// block, and joined in order: any inflater reads them as one stream, and one that knows where they start can inflate
/// them apart.
class Deflated {
public:
    Deflated() { zip_error_init(&mError); }
    Deflated(const Deflated&) = delete;
    Deflated& operator=(const Deflated&) = delete;
    ~Deflated() = default;

    /// Of the texts one after the other.
    bool Compress(const std::vector<std::string_view>& texts) {
        const Joined bytes(texts);
        mSize = bytes.Size();
        const std::size_t count = std::max<std::size_t>(1, (mSize + kPieceSize - 1) / kPieceSize);
        std::vector<std::string> pieces(count);
        std::vector<uLong> sums(count);
        std::vector<char> failed(count, 0);

        Objects::ParallelFor(0, count, [&](std::size_t i) {
            // The piece is read where it lies, though it may lie in several texts.
            const std::vector<std::string_view> piece = bytes.Parts(i * kPieceSize, kPieceSize);
            sums[i] = 0;
            for (const std::string_view part : piece)
                sums[i] = crc32_z(sums[i], reinterpret_cast<const Bytef*>(part.data()), part.size());
            failed[i] = !DeflatePiece(piece, i + 1 == count, pieces[i]);
        });
        if (std::ranges::find(failed, 1) != failed.end()) return false;

        if (count > 1) {
            mRecord.clear();
            Append32(mRecord, static_cast<std::uint32_t>(kPieceSize));
            for (const std::string& piece : pieces)
                Append32(mRecord, static_cast<std::uint32_t>(piece.size()));
        }

        mCRC = sums[0];
        mCompressedSize = pieces[0].size();
        for (std::size_t i = 1; i < count; ++i) {
            mCRC = crc32_combine(mCRC, sums[i], static_cast<z_off_t>(std::min(kPieceSize, mSize - i * kPieceSize)));
            mCompressedSize += pieces[i].size();
        }
        // Kept as they are and read out one after the other: joined, they would be copied once more into memory as
        // large as the entry.
        mPieces = std::move(pieces);
        return true;
    }

    /// Where the pieces start, for the entry's extra field; empty for one piece.
    const std::string& Record() const { return mRecord; }

    /// What the zip file's source of an entry answers; takes ownership of the `Deflated` it is given.
    static zip_int64_t Callback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
        auto* self = static_cast<Deflated*>(state);
        switch (command) {
        case ZIP_SOURCE_OPEN:
            self->mReadPiece = 0;
            self->mRead = 0;
            return 0;
        case ZIP_SOURCE_READ: return static_cast<zip_int64_t>(self->Read(static_cast<char*>(data), length));
        case ZIP_SOURCE_CLOSE: return 0;
        case ZIP_SOURCE_STAT: {
            auto* status = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &self->mError);
            if (!status) return -1;
            zip_stat_init(status);
            status->size = self->mSize;
            status->comp_size = self->mCompressedSize;
            status->comp_method = ZIP_CM_DEFLATE;
            status->crc = static_cast<zip_uint32_t>(self->mCRC);
            status->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR: return zip_error_to_data(&self->mError, data, length);
        case ZIP_SOURCE_FREE:
            zip_error_fini(&self->mError);
            delete self;
            return 0;
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                  ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
        default: zip_error_set(&self->mError, ZIP_ER_OPNOTSUPP, 0); return -1;
        }
    }

private:
    /// Copies up to `length` bytes of the joined pieces from where the last read ended.
    std::size_t Read(char* data, std::size_t length) {
        std::size_t copied = 0;
        for (; copied < length && mReadPiece < mPieces.size(); ++mReadPiece, mRead = 0) {
            const std::string& piece = mPieces[mReadPiece];
            const std::size_t count = std::min(length - copied, piece.size() - mRead);
            std::copy_n(piece.data() + mRead, count, data + copied);
            copied += count;
            mRead += count;
            if (mRead < piece.size()) break;
        }
        return copied;
    }

    /// Large enough that starting each piece without the bytes before it costs little, small enough that a package of
    /// a few megabytes spreads over the threads.
    static constexpr std::size_t kPieceSize = std::size_t(1) << 20;
    static_assert(kPieceSize >= kLeastRecordedPiece);
    static constexpr int kFastest = 1, kWindowBits = 15, kMemoryLevel = 8;

    /// The piece may lie in several parts, which are deflated as one.
    static bool DeflatePiece(const std::vector<std::string_view>& piece, bool isLast, std::string& out) {
        z_stream stream{};
        // Negative window bits: a raw stream, without the header and check of zlib's own format.
        if (deflateInit2(&stream, kFastest, Z_DEFLATED, -kWindowBits, kMemoryLevel, Z_DEFAULT_STRATEGY) != Z_OK)
            return false;
        const std::unique_ptr<z_stream, int (*)(z_stream*)> end(&stream, deflateEnd);

        // The bound, and room for the stored block that ends a piece on a byte. The room is not written before
        // deflate writes it: a piece deflates to a small part of its bound, and zeros written into the rest would
        // touch a megabyte of memory for each piece, fresh memory in a large package.
        constexpr std::size_t kFlushRoom = 16;
        std::size_t size = 0;
        for (const std::string_view part : piece)
            size += part.size();
        const std::size_t room = deflateBound(&stream, static_cast<uLong>(size)) + kFlushRoom;
        const std::unique_ptr<char[]> buffer(new char[room]);
        stream.next_out = reinterpret_cast<Bytef*>(buffer.get());
        stream.avail_out = static_cast<uInt>(room);
        // Parts before the last are taken in without a flush, which deflates them as if they were one with it.
        int result = Z_OK;
        for (std::size_t i = 0; i < piece.size() && result == Z_OK; ++i) {
            const bool isLastPart = i + 1 == piece.size();
            stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece[i].data()));
            stream.avail_in = static_cast<uInt>(piece[i].size());
            result = deflate(&stream, !isLastPart ? Z_NO_FLUSH : isLast ? Z_FINISH : Z_SYNC_FLUSH);
            if (!isLastPart && stream.avail_in != 0) return false;
        }
        if (piece.empty()) result = deflate(&stream, isLast ? Z_FINISH : Z_SYNC_FLUSH);
        const bool isDone = isLast ? result == Z_STREAM_END : result == Z_OK && stream.avail_in == 0;
        out.assign(buffer.get(), stream.total_out);
        return isDone;
    }

    /// The deflated pieces, which joined are the entry's deflate stream.
    std::vector<std::string> mPieces;
    std::string mRecord;
    std::size_t mSize = 0;
    std::size_t mCompressedSize = 0;
    uLong mCRC = 0;
    /// Where reading stands: in which piece, and how far into it.
    std::size_t mReadPiece = 0;
    std::size_t mRead = 0;
    zip_error_t mError;
};

/// An open zip file. What is added reaches the disk only through `Commit`.
class ZipFile {
public:
    ZipFile(std::wstring_view path, int flags, std::string& error) {
        int code = ZIP_ER_OK;
        const std::string native = Devices::FileHandler::NativePath(path);
        mZip = zip_open(native.c_str(), flags, &code);
        if (mZip && (flags & ZIP_RDONLY) != 0) {
            if (const char* twice = NamedTwice()) {
                error = std::string(twice) + ": two entries have this name";
                zip_discard(mZip);
                mZip = nullptr;
                return;
            }
            if (const std::optional<std::string> fault = LocalHeaderAtOdds(native)) {
                error = *fault;
                zip_discard(mZip);
                mZip = nullptr;
                return;
            }
        }
        if (mZip) {
            std::error_code failure;
            const std::uintmax_t size = std::filesystem::file_size(native, failure);
            if (!failure) mFileSize = size;
            return;
        }

        zip_error_t reason;
        zip_error_init_with_code(&reason, code);
        error = zip_error_strerror(&reason);
        zip_error_fini(&reason);
    }

    /// A new file in memory, which `Commit` hands over.
    explicit ZipFile(std::string& error) {
        zip_error_t reason;
        zip_error_init(&reason);
        mBuffer = zip_source_buffer_create(nullptr, 0, 0, &reason);
        if (mBuffer) {
            zip_source_keep(mBuffer);
            mZip = zip_open_from_source(mBuffer, ZIP_TRUNCATE, &reason);
        }
        if (!mZip) error = zip_error_strerror(&reason);
        // Without an archive the reference that opening would have taken is still here.
        if (!mZip && mBuffer) zip_source_free(mBuffer);
        zip_error_fini(&reason);
    }

    ZipFile(const ZipFile&) = delete;
    ZipFile& operator=(const ZipFile&) = delete;

    ~ZipFile() {
        if (mZip) zip_discard(mZip);
        if (mBuffer) zip_source_free(mBuffer);
    }

    bool IsOpen() const { return mZip != nullptr; }

    /// Memory grows with the bytes that really arrive, whatever size the entry claims, and all entries together claim
    /// no more than the file can hold. A deflated entry is inflated here, straight into `bytes`, and its sum checked
    /// on several threads.
    bool Read(const std::string& entry, std::string& bytes, std::string& error) {
        zip_stat_t status;
        if (zip_stat(mZip, entry.c_str(), 0, &status) != 0) return Refuse(entry, zip_strerror(mZip), error);

        // Deflate expands about a thousand times at most; other methods know no such bound.
        if (status.comp_method != ZIP_CM_STORE && status.comp_method != ZIP_CM_DEFLATE)
            return Refuse(entry, "unsupported compression", error);
        if (!Claim(status)) return Refuse(entry, "the entries claim more than the file can hold", error);
        try {
            if (ReadClaimed(entry, status, bytes, error)) return true;
        } catch (const std::bad_alloc&) {
            // A sound entry may inflate to more than there is memory for, a thousand times its file: refused as damage
            // is, it lets go of what it took.
            std::string().swap(bytes);
            Refuse(entry, "out of memory", error);
        }

        // A damaged entry keeps none of its bytes, and leaves its claim to those that are sound.
        Unclaim(status);
        return false;
    }

    /// The bytes, which may lie in several texts, are deflated here, in pieces on several threads; what is kept until
    /// `Commit` is the deflated form.
    bool Add(const std::string& entry, const std::vector<std::string_view>& bytes, std::string& error) {
        auto deflated = std::make_unique<Deflated>();
        if (!deflated->Compress(bytes)) return Refuse(entry, "cannot deflate", error);

        const std::string record = deflated->Record();
        zip_source_t* source = zip_source_function(mZip, &Deflated::Callback, deflated.get());
        if (source) std::ignore = deflated.release(); // The source owns it now, and frees it with itself.
        const zip_int64_t index = source ? zip_file_add(mZip, entry.c_str(), source, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0 && source) zip_source_free(source);
        if (index < 0) return Refuse(entry, zip_strerror(mZip), error);

        // Without the record the entry is as sound, and is inflated in one run. It stands in the local header too,
        // as tools that list a file expect its extra fields to be alike in both.
        if (!record.empty() && record.size() <= std::numeric_limits<zip_uint16_t>::max())
            zip_file_extra_field_set(mZip, static_cast<zip_uint64_t>(index), kPiecesField, ZIP_EXTRA_FIELD_NEW,
                                     reinterpret_cast<const zip_uint8_t*>(record.data()),
                                     static_cast<zip_uint16_t>(record.size()), ZIP_FL_LOCAL | ZIP_FL_CENTRAL);
        return true;
    }

    /// Of a file in memory: the whole file.
    bool Commit(std::string& bytes, std::string& error) {
        if (zip_close(mZip) != 0) {
            error = zip_strerror(mZip);
            return false;
        }
        mZip = nullptr;

        zip_stat_t status;
        zip_stat_init(&status);
        const bool isOpen = zip_source_stat(mBuffer, &status) == 0 && zip_source_open(mBuffer) == 0;
        if (isOpen) {
            bytes.clear();
            bytes.reserve(status.size);
            // The file is as large as the package: zeros written into fresh memory on one thread would fault in each
            // of its pages there.
            Objects::MapInFreshMemory(bytes.data(), status.size);
            bytes.resize(status.size);
            const zip_int64_t read = zip_source_read(mBuffer, bytes.data(), bytes.size());
            zip_source_close(mBuffer);
            if (read == zip_int64_t(bytes.size())) return true;
        }
        error = zip_error_strerror(zip_source_error(mBuffer));
        return false;
    }

private:
    /// The first name that two entries share, or null. Entries are found by name, and which of two a reader would find
    /// is the reader's choice: the file holds either. Names are compared as they are looked up.
    const char* NamedTwice() const {
        const zip_int64_t count = zip_get_num_entries(mZip, 0);
        std::unordered_set<std::string_view> names;
        names.reserve(static_cast<std::size_t>(std::max<zip_int64_t>(count, 0)));
        for (zip_int64_t i = 0; i < count; ++i) {
            const char* name = zip_get_name(mZip, static_cast<zip_uint64_t>(i), 0);
            if (name && !names.insert(name).second) return name;
        }
        return nullptr;
    }

    bool ReadClaimed(const std::string& entry, const zip_stat_t& status, std::string& bytes, std::string& error) {
        const bool isPlain = (status.valid & ZIP_STAT_ENCRYPTION_METHOD) && status.encryption_method == ZIP_EM_NONE &&
                             (status.valid & ZIP_STAT_CRC) && (status.valid & ZIP_STAT_SIZE);
        const auto open = [&] {
            return std::unique_ptr<zip_file_t, int (*)(zip_file_t*)>(
                zip_fopen_index(mZip, status.index, isPlain ? ZIP_FL_COMPRESSED : 0), zip_fclose);
        };
        auto file = open();
        if (!file) return Refuse(entry, zip_strerror(mZip), error);

        bytes.clear();
        // One byte more than the entry claims, to find out a longer stream without moving the bytes; but no more than
        // its compressed size can hold, as deflate inflates about a thousand times at most.
        constexpr zip_uint64_t kMost = std::numeric_limits<std::uint32_t>::max();
        const zip_uint64_t compressed = std::min(status.comp_size, kMost);
        const zip_uint64_t plausible = (status.valid & ZIP_STAT_COMP_SIZE) == 0 ? kMostToReserve
                                       : status.comp_method == ZIP_CM_DEFLATE   ? compressed * kMostInflation
                                                                                : compressed;
        bytes.reserve(std::min({status.size, plausible, kMost}) + 1);
        const bool isDeflated = isPlain && status.comp_method == ZIP_CM_DEFLATE;
        if (const auto pieces = isDeflated ? RecordedPieces(status) : std::vector<Piece>();
            !pieces.empty() && status.size <= std::min(plausible, kMost)) {
            if (InflateApart(file.get(), status, pieces, bytes)) return true;
            // Read in one run, an entry whose pieces are not as recorded is found sound or damaged as without them.
            bytes.clear();
            file = open();
            if (!file) return Refuse(entry, zip_strerror(mZip), error);
        }
        if (isDeflated) {
            if (!Inflate(file.get(), status.size, bytes, error)) return Refuse(entry, error, error);
        } else {
            std::string chunk(kChunkSize, '\0');
            while (const zip_int64_t count = zip_fread(file.get(), chunk.data(), chunk.size())) {
                if (count < 0) return Refuse(entry, zip_file_strerror(file.get()), error);

                bytes.append(chunk.data(), count);
                if (bytes.size() > status.size) break;
            }
        }
        if (bytes.size() != status.size) return Refuse(entry, "wrong size", error);
        return !isPlain || SumOf(bytes) == status.crc || Refuse(entry, "CRC error", error);
    }

    static constexpr std::size_t kChunkSize = 1 << 16;
    static constexpr std::size_t kMostToReserve = 1 << 27;
    static constexpr int kWindowBits = 15;
    /// How many times its size deflated bytes inflate at most.
    static constexpr zip_uint64_t kMostInflation = 1032;

    /// Of an entry's bytes, and of its deflate stream.
    struct Piece {
        std::size_t plainStart = 0, plainSize = 0, start = 0, size = 0;
    };

    /// Entries whose records point at bytes that others use too would inflate them anew, each, so that a small file
    /// could fill any memory. Bytes that lie apart inflate no more than `kMostInflation` times, so all that the entries
    /// of a sound file claim fits in that many times the file: an entry that would claim beyond is refused.
    bool Claim(const zip_stat_t& status) {
        if ((status.valid & ZIP_STAT_SIZE) == 0 || mClaimed.contains(status.index)) return true;

        constexpr zip_uint64_t kUnbounded = std::numeric_limits<zip_uint64_t>::max();
        const zip_uint64_t most = mFileSize > kUnbounded / kMostInflation ? kUnbounded : mFileSize * kMostInflation;
        if (status.size > most - mClaimedSize) return false;
        mClaimed.insert(status.index);
        mClaimedSize += status.size;
        return true;
    }

    void Unclaim(const zip_stat_t& status) {
        if (mClaimed.erase(status.index) != 0) mClaimedSize -= status.size;
    }

    /// The pieces that the entry's record names, if it has one that agrees with the sizes of the entry; else none.
    std::vector<Piece> RecordedPieces(const zip_stat_t& status) const {
        constexpr std::size_t kFieldsOfNoPiece = 1, kLeastPieces = 2;
        zip_uint16_t length = 0;
        const zip_uint8_t* field =
            zip_file_extra_field_get_by_id(mZip, status.index, kPiecesField, 0, &length, ZIP_FL_CENTRAL);
        if (!field || length % 4 != 0 || length / 4 < kFieldsOfNoPiece + kLeastPieces) return {};
        if ((status.valid & ZIP_STAT_COMP_SIZE) == 0 || status.size == 0) return {};

        const std::size_t pieceSize = Read32(field), count = length / 4 - kFieldsOfNoPiece;
        if (pieceSize < kLeastRecordedPiece || (status.size + pieceSize - 1) / pieceSize != count) return {};

        std::vector<Piece> pieces(count);
        std::size_t start = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t plainStart = i * pieceSize;
            pieces[i] = {plainStart, std::min<std::size_t>(pieceSize, status.size - plainStart), start,
                         Read32(field + 4 * (kFieldsOfNoPiece + i))};
            start += pieces[i].size;
            // All of the text is made room for before any piece is inflated, so each must be able to fill its place.
            if (pieces[i].plainSize > pieces[i].size * kMostInflation) return {};
        }
        return start == status.comp_size ? pieces : std::vector<Piece>();
    }

    /// Inflates the pieces of an entry's raw deflate stream on several threads, each straight into its place in
    /// `bytes`. True only when each piece is a stream of its own that fills its place exactly and ends where the next
    /// begins, at the end of a block and on a byte, and the sum is the entry's: the bytes are then those that
    /// inflating the whole stream in one run gives.
    static bool InflateApart(zip_file_t* file, const zip_stat_t& status, const std::vector<Piece>& pieces,
                             std::string& bytes) {
        std::string compressed;
        for (std::size_t length = 0;;) {
            if (length == compressed.size())
                compressed.resize(std::min<std::size_t>(status.comp_size + 1, 2 * compressed.size() + kChunkSize));
            const zip_int64_t count = zip_fread(file, compressed.data() + length, compressed.size() - length);
            if (count < 0) return false;
            length += static_cast<std::size_t>(count);
            if (count == 0 || length > status.comp_size) {
                compressed.resize(length);
                break;
            }
        }
        if (compressed.size() != status.comp_size) return false;

        bytes.clear();
        bytes.reserve(status.size);
        // Zeros written into fresh memory on one thread would fault in each of its pages there.
        Objects::MapInFreshMemory(bytes.data(), status.size);
        bytes.resize(status.size);

        std::vector<uLong> sums(pieces.size(), 0);
        std::vector<char> sound(pieces.size(), 0);
        Objects::ParallelFor(0, pieces.size(), [&](std::size_t i) {
            const Piece& piece = pieces[i];
            char* into = bytes.data() + piece.plainStart;
            sound[i] = InflatePiece(std::string_view(compressed).substr(piece.start, piece.size), into, piece.plainSize,
                                    i + 1 == pieces.size());
            if (sound[i]) sums[i] = crc32_z(0, reinterpret_cast<const Bytef*>(into), piece.plainSize);
        });
        if (std::ranges::find(sound, 0) != sound.end()) return false;

        uLong sum = sums[0];
        for (std::size_t i = 1; i < pieces.size(); ++i)
            sum = crc32_combine(sum, sums[i], static_cast<z_off_t>(pieces[i].plainSize));
        return sum == status.crc;
    }

    /// Whether `in` inflates, on its own, to exactly `size` bytes at `out` and ends as a piece must.
    static bool InflatePiece(std::string_view in, char* out, std::size_t size, bool isLast) {
        z_stream stream{};
        if (inflateInit2(&stream, -kWindowBits) != Z_OK) return false;
        const std::unique_ptr<z_stream, int (*)(z_stream*)> end(&stream, inflateEnd);

        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
        stream.avail_in = static_cast<uInt>(in.size());
        stream.next_out = reinterpret_cast<Bytef*>(out);
        stream.avail_out = static_cast<uInt>(size);
        // Block by block, so that the inflater stops where one ends; a call that takes nothing says nothing of where
        // it stands, so the word of the call before it is kept. A reference to bytes before the piece is an error for
        // an inflater that has seen none.
        int result = Z_OK, where = 0;
        while (result == Z_OK) {
            const uInt inBefore = stream.avail_in, outBefore = stream.avail_out;
            result = inflate(&stream, Z_BLOCK);
            if (stream.avail_in == inBefore && stream.avail_out == outBefore) break;
            where = stream.data_type;
        }
        if (stream.avail_in != 0 || stream.avail_out != 0) return false;
        if (isLast) return result == Z_STREAM_END;

        // Between blocks, with no bit of the next byte taken, and in no final block.
        constexpr int kBetweenBlocks = 128, kInFinalBlock = 64, kBitsLeft = 63;
        const bool endsBetween =
            (where & kBetweenBlocks) != 0 && (where & kInFinalBlock) == 0 && (where & kBitsLeft) == 0;
        return (result == Z_OK || result == Z_BUF_ERROR) && endsBetween;
    }

    /// Inflates the raw deflate stream of an entry into `bytes`, which grows with what arrives up to one byte more than
    /// `size`, so that a longer stream is found out.
    static bool Inflate(zip_file_t* file, zip_uint64_t size, std::string& bytes, std::string& error) {
        z_stream stream{};
        if (inflateInit2(&stream, -kWindowBits) != Z_OK) {
            error = "cannot inflate";
            return false;
        }
        const std::unique_ptr<z_stream, int (*)(z_stream*)> end(&stream, inflateEnd);

        std::string chunk(kChunkSize, '\0');
        std::size_t length = 0;
        int result = Z_OK;
        while (result != Z_STREAM_END) {
            if (stream.avail_in == 0) {
                const zip_int64_t count = zip_fread(file, chunk.data(), chunk.size());
                if (count < 0) {
                    error = zip_file_strerror(file);
                    return false;
                }
                if (count == 0) break;
                stream.next_in = reinterpret_cast<Bytef*>(chunk.data());
                stream.avail_in = static_cast<uInt>(count);
            }
            if (length == bytes.size()) {
                if (bytes.size() > size) break;
                // Within what was reserved no bytes move, and only those about to be written are touched.
                bytes.resize(std::min<std::size_t>(size + 1, 2 * bytes.size() + kChunkSize));
            }
            const std::size_t room = std::min<std::size_t>(bytes.size() - length, std::numeric_limits<uInt>::max());
            stream.next_out = reinterpret_cast<Bytef*>(bytes.data() + length);
            stream.avail_out = static_cast<uInt>(room);
            result = inflate(&stream, Z_NO_FLUSH);
            length += room - stream.avail_out;
            if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) {
                error = stream.msg ? stream.msg : "damaged deflate stream";
                return false;
            }
        }
        bytes.resize(length);
        if (result != Z_STREAM_END && length <= size) {
            error = "the deflate stream ends early";
            return false;
        }
        return true;
    }

    /// The CRC-32 of the bytes, summed in pieces on several threads.
    static zip_uint32_t SumOf(std::string_view bytes) {
        constexpr std::size_t kPieceSize = std::size_t(1) << 22;
        const std::size_t count = std::max<std::size_t>(1, (bytes.size() + kPieceSize - 1) / kPieceSize);
        std::vector<uLong> sums(count);
        Objects::ParallelFor(0, count, [&](std::size_t i) {
            const std::string_view piece = bytes.substr(i * kPieceSize, kPieceSize);
            sums[i] = crc32_z(0, reinterpret_cast<const Bytef*>(piece.data()), piece.size());
        });
        uLong sum = sums[0];
        for (std::size_t i = 1; i < count; ++i)
            sum =
                crc32_combine(sum, sums[i], static_cast<z_off_t>(std::min(kPieceSize, bytes.size() - i * kPieceSize)));
        return static_cast<zip_uint32_t>(sum);
    }

    static bool Refuse(const std::string& entry, std::string_view reason, std::string& error) {
        error = entry + ": " + std::string(reason);
        return false;
    }

    zip_t* mZip = nullptr;
    zip_source_t* mBuffer = nullptr;
    /// Of an opened file; unbounded for one in memory, or whose size is not known.
    zip_uint64_t mFileSize = std::numeric_limits<zip_uint64_t>::max();
    /// What the entries read so far claim, each counted once.
    std::unordered_set<zip_uint64_t> mClaimed;
    zip_uint64_t mClaimedSize = 0;
};

namespace {

const std::string kManifest = "Manifest.xml";

/// A name that no program which unpacks the file can take for a path.
std::string HarmlessName(std::string_view name) {
    constexpr std::size_t kLongestName = 200;
    constexpr std::string_view kForbidden = "/\\:*?\"<>|";

    std::string harmless(name.substr(0, kLongestName));
    for (char& c : harmless)
        if (c < ' ' || c > '~' || kForbidden.find(c) != kForbidden.npos) c = '_';
    if (harmless.empty() || harmless.front() == '.') harmless.insert(0, "_");
    return harmless;
}

std::string_view TextOf(const ITable& table, std::string_view name) {
    const IProperty* property = table.FindProperty(name);
    return property ? property->Bytes() : std::string_view();
}

} // namespace

/// In the manifest an asset is a group, and each of its resources a table that names an entry of the file.
class ZipPackage::ManifestReader {
public:
    explicit ManifestReader(std::shared_ptr<ZipFile> file) : mFile(std::move(file)) {}

    /// False when two resources claim one entry, which would let a small file fill any memory.
    bool Read(const IContainer& group, IAsset& asset) {
        for (const IProperty& property : group.Properties()) {
            const ITable* table = property.Table();
            if (!table || !mEntries.emplace(TextOf(*table, "Entry")).second) return false;

            const auto resource =
                asset.CreateResource(property.Name(), TextOf(*table, "Name"), TextOf(*table, "MediaType"));
            resource->mFile = mFile;
            resource->mEntry = TextOf(*table, "Entry");
        }
        for (const auto& child : group.Children())
            if (!Read(*child, asset.RequireAsset(child->Name()))) return false;
        return true;
    }

private:
    std::shared_ptr<ZipFile> mFile;
    std::unordered_set<std::string> mEntries;
};

class ZipPackage::ManifestWriter {
public:
    ManifestWriter(ZipFile& file, std::string& error) : mFile(file), mError(error) {}

    bool Write(const IAsset& asset, const std::string& folder, IContainer& group) {
        for (const auto& [id, resource] : asset.mResources)
            if (!Write(*resource, folder, group.AddProperty(id).MakeTable())) return false;

        for (const auto& [name, child] : asset.mAssets)
            if (!Write(*child, UnusedEntry(folder, name) + '/', *group.AddChild(EContainerKind::Group, name)))
                return false;
        return true;
    }

private:
    bool Write(IResource& resource, const std::string& folder, ITable& table) {
        const auto bytes = resource.Pieces();
        if (!bytes) {
            mError = resource.Error();
            return false;
        }

        const std::string entry = UnusedEntry(folder, resource.Name());
        table.AddProperty("Name").Set(tValue::String, resource.Name());
        table.AddProperty("MediaType").Set(tValue::String, resource.MediaType());
        table.AddProperty("Entry").Set(tValue::String, entry);
        return mFile.Add(entry, *bytes, mError);
    }

    std::string UnusedEntry(const std::string& folder, std::string_view name) {
        std::string entry = folder + HarmlessName(name);
        while (!mEntries.insert(entry).second)
            entry += '~' + std::to_string(mEntries.size());
        return entry;
    }

    ZipFile& mFile;
    std::string& mError;
    std::unordered_set<std::string> mEntries{kManifest};
};

const std::string* IResource::Bytes() {
    if (const std::shared_ptr<ZipFile> file = std::move(mFile)) file->Read(mEntry, mBytes, mError);
    for (const std::string& piece : std::exchange(mPieces, {}))
        mBytes += piece;
    return mError.empty() ? &mBytes : nullptr;
}

std::optional<std::vector<std::string_view>> IResource::Pieces() {
    if (mPieces.empty()) {
        const std::string* bytes = Bytes();
        return bytes ? std::optional(std::vector<std::string_view>{*bytes}) : std::nullopt;
    }
    std::vector<std::string_view> pieces{mBytes};
    pieces.insert(pieces.end(), mPieces.begin(), mPieces.end());
    return pieces;
}

bool IResource::TakeBytes(std::string& bytes) {
    if (!mPieces.empty()) Bytes();
    if (!mFile) {
        if (!mError.empty()) return false;
        bytes = mBytes;
        return true;
    }
    bytes.clear();
    if (mFile->Read(mEntry, bytes, mError)) return true;

    mFile.reset();
    return false;
}

std::string& IResource::Rewrite() {
    mFile.reset();
    mError.clear();
    mBytes.clear();
    mPieces.clear();
    return mBytes;
}

void IResource::Rewrite(std::vector<std::string> pieces) {
    Rewrite();
    mPieces = std::move(pieces);
}

void IResource::Append(std::vector<std::string> pieces) {
    // Those still in the file come first.
    if (mFile) Bytes();
    mPieces.insert(mPieces.end(), std::make_move_iterator(pieces.begin()), std::make_move_iterator(pieces.end()));
}

IAsset* IAsset::FindAsset(std::string_view name) const {
    const auto found = mAssets.find(name);
    return found == mAssets.end() ? nullptr : found->second.get();
}

IAsset& IAsset::RequireAsset(std::string_view name) {
    std::unique_ptr<IAsset>& asset = mAssets[std::string(name)];
    if (!asset) asset = std::make_unique<IAsset>();
    return *asset;
}

std::shared_ptr<IResource> IAsset::FindResource(std::string_view id) const {
    const auto found = mResources.find(id);
    return found == mResources.end() ? nullptr : found->second;
}

std::shared_ptr<IResource> IAsset::CreateResource(std::string_view id, std::string_view name,
                                                  std::string_view mediaType) {
    return mResources[std::string(id)] = std::make_shared<IResource>(name.empty() ? id : name, mediaType);
}

std::shared_ptr<ZipPackage> ZipPackage::Open(std::wstring_view path, std::string& error) {
    const auto file = std::make_shared<ZipFile>(path, ZIP_RDONLY, error);
    std::string text;
    if (!file->IsOpen() || !file->Read(kManifest, text, error)) return nullptr;

    IDataStore manifest;
    if (!IXMLFrontEnd::Parse(manifest, text, error)) {
        error = kManifest + ": " + error;
        return nullptr;
    }

    auto package = std::make_shared<ZipPackage>();
    package->mPath = path;
    if (ManifestReader(file).Read(manifest.TopLevel(), package->mRoot)) return package;

    error = kManifest + ": a resource has no entry of its own";
    return nullptr;
}

bool ZipPackage::Save(std::wstring_view path, std::string& error) {
    if (path.empty()) {
        error = "the package has no path";
        return false;
    }

    ZipFile file(error);
    IDataStore manifest("Manifest");
    if (!file.IsOpen() || !ManifestWriter(file, error).Write(mRoot, {}, manifest.TopLevel())) return false;

    const std::string text = IXMLFrontEnd::Serialize(manifest);
    std::string bytes;
    if (!file.Add(kManifest, {text}, error) || !file.Commit(bytes, error)) return false;
    if (!Devices::FileHandler::Replace(path, bytes, error)) return false;

    mPath = path;
    return true;
}

} // namespace QEL::Data
