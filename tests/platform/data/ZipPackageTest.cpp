/*
 * Saves and opens zip packages as real files in a temporary folder, with the system's unzip as a
 * second reader. The fixture saves a package with one entry of noise as p.zip before the body of a
 * test runs. Tests then save over that file, or take its bytes, edit them at offsets that the zip
 * format fixes and open the result under another name. Refusal shows in two places: Open yields
 * null and fills mError, or Open succeeds and a resource's Bytes() yields null with the reason in
 * its Error(). The file size limit and the signal handler belong to the whole process, so they are
 * put back before results are checked.
 */
#include <qel/platform/data/ZipPackage.h>
#include <qel/platform/devices/system/FileHandler.h>

#include <support/AllocationFaults.h>
#include <support/FileFaults.h>
#include <support/Shell.h>
#include <support/TemporaryFolder.h>

#include <gmock/gmock.h>

#include <array>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace QEL::Data;

namespace {

// The fixed seed gives the same bytes on every run, and a shorter result is a prefix of a longer
// one. Deflate cannot shrink them, so 20000 bytes of noise take about 20000 in the file, which the
// offsets and limits in the tests count on.
std::string Noise(std::size_t size) {
    std::mt19937 random(1);
    std::string bytes(size, '\0');
    for (char& byte : bytes)
        byte = char(random());
    return bytes;
}

// Members are initialized in the order of their declaration, and before the constructor's body:
// mPath needs mFolder, and the first save needs mPath, mBytes and mError.
class ZipPackageTest : public testing::Test {
protected:
    ZipPackageTest() {
        ZipPackage package;
        package.Root().RequireAsset("a").CreateResource("id", "name.bin")->Rewrite() = mBytes;
        EXPECT_TRUE(package.Save(mPath, mError)) << mError;
    }

    const QEL::Testing::TemporaryFolder mFolder;
    const std::wstring mPath = mFolder.Path("p.zip");
    const std::string mBytes = Noise(20000);
    std::string mError;
};

} // namespace

// Each name serves as a resource of the root, as an asset and as a resource in that asset, and the
// content is the name itself, so two names that were mixed up show as wrong bytes. Manifest.xml is
// also the name of an entry that the package writes itself, and 70000 characters exceed the 65535
// that a zip name length can state.
TEST_F(ZipPackageTest, AnyNamesCanBeAddedInPlaceAndUnpackWithinTheFolder) {
    // Names that differ only in characters past ASCII, which an entry spells plainly, stay apart.
    const std::string names[] = {"../../up", "/etc/x",  "..",   "",        "a/b",          "a_b",
                                 "tmp é/x",  "tmp ü/x", "临时", "tmp 𝄞/x", "Manifest.xml", std::string(70000, 'n')};
    const auto opened = ZipPackage::Open(mPath, mError);
    for (const std::string& name : names) {
        opened->Root().CreateResource(name)->Rewrite() = name;
        opened->Root().RequireAsset(name).CreateResource(name)->Rewrite() = name;
    }
    // The target is the file that the package was opened from, so the untouched asset "a" has to
    // survive the replacement of its own source.
    ASSERT_TRUE(opened->Save(mPath, mError)) << mError;

    const auto again = ZipPackage::Open(mPath, mError);
    EXPECT_TRUE(*again->Root().FindAsset("a")->FindResource("id")->Bytes() == mBytes);
    for (const std::string& name : names)
        EXPECT_EQ(*again->Root().FindAsset(name)->FindResource(name)->Bytes(), name);

    // The tool complains of any entry that is damaged, occurs twice or leaves the folder.
    EXPECT_EQ(
        std::system(
            ("cd " + QEL::Testing::ShellQuoted(mFolder.PathA()) + " && unzip -q p.zip -d out </dev/null").c_str()),
        0);
    EXPECT_TRUE(mFolder.Read("out/a/name.bin") == mBytes);
}

TEST_F(ZipPackageTest, PartsDeflatedInPiecesReadBackWholeHereAndByTheStockTool) {
    // Repeats that reach across the pieces' borders, noise that does not shrink, and the sizes at the borders.
    std::string text;
    // The numbers repeat after 7000 lines, about 139 KB, which is more than deflate's window of 32
    // KiB. Matches therefore come from neighbouring lines, also across a border between pieces.
    for (int i = 0; text.size() < 5'500'000; ++i)
        text += "<Node name=\"" + std::to_string(i % 7000) + "\"/>\n";
    const std::string parts[] = {text, Noise(3 << 20), std::string(1 << 20, 'x'), std::string((1 << 20) + 1, 'y'), {}};

    ZipPackage package;
    for (std::size_t i = 0; i < std::size(parts); ++i)
        package.Root().CreateResource("part" + std::to_string(i))->Rewrite() = parts[i];
    // The text once more, given in pieces: empty ones, and borders just before, at and after those of the deflated
    // pieces and within the 32 KiB after one.
    constexpr std::size_t kMiB = std::size_t(1) << 20;
    // A cut that equals the next one gives an empty piece, as the two zeros do at the front. The
    // piece from 2 * kMiB - 1000 is a single byte, and the one after it runs across two borders,
    // up to 4 * kMiB + 7.
    const std::size_t cuts[] = {0, 0, 1, kMiB - 3, kMiB, kMiB + 5, 2 * kMiB - 1000, 2 * kMiB - 999, 4 * kMiB + 7};
    std::vector<std::string> pieces;
    // Piece i reaches from its cut to the next, the last one to the end of the text, so joined
    // they give the text again without gap or overlap.
    for (std::size_t i = 0; i < std::size(cuts); ++i)
        pieces.push_back(text.substr(cuts[i], (i + 1 < std::size(cuts) ? cuts[i + 1] : text.size()) - cuts[i]));
    // An empty piece at the very end, where nothing follows that could hide a mistake in finishing
    // the stream.
    pieces.emplace_back();
    package.Root().CreateResource("pieces")->Rewrite(pieces);
    ASSERT_TRUE(package.Save(mPath, mError)) << mError;
    // The 3 MiB of noise stay as they are. The text is stored twice, as part0 and as pieces, and
    // both together may take a quarter of one text, so each has to shrink to about an eighth. The
    // last 100000 bytes are room for everything else.
    EXPECT_LT(std::filesystem::file_size(mFolder.PathA("p.zip")), text.size() / 4 + (3 << 20) + 100000);
    EXPECT_TRUE(*package.Root().FindResource("pieces")->Bytes() == text) << "read where they were given, joined";

    const auto opened = ZipPackage::Open(mPath, mError);
    ASSERT_TRUE(opened) << mError;
    for (std::size_t i = 0; i < std::size(parts); ++i) {
        const std::string* bytes = opened->Root().FindResource("part" + std::to_string(i))->Bytes();
        // The last part is empty, and it must read as an empty string: null stands for a failed
        // read.
        ASSERT_TRUE(bytes) << i;
        EXPECT_TRUE(*bytes == parts[i]) << i;
    }
    const std::string* joined = opened->Root().FindResource("pieces")->Bytes();
    ASSERT_TRUE(joined);
    EXPECT_TRUE(*joined == text);
    // With -t the tool inflates each entry and compares its checksum without writing files, and
    // any complaint makes the exit status nonzero.
    EXPECT_EQ(std::system(("unzip -tq " + QEL::Testing::ShellQuoted(mFolder.PathA("p.zip")) + " >/dev/null").c_str()),
              0);
}

// A limit on the size of written files stands in for the full disk: writing fails part of the way
// through, after the save has begun.
TEST_F(ZipPackageTest, AFullDiskLeavesTheEarlierFile) {
    const std::string before = mFolder.Read("p.zip");
    ZipPackage larger;
    larger.Root().CreateResource("big")->Rewrite() = Noise(200000);

    rlimit unlimited;
    getrlimit(RLIMIT_FSIZE, &unlimited);
    // Only the soft limit drops. The hard one stays, since a process without privileges could not
    // raise it again. 50000 lies between the 20000 bytes of noise already saved and the 200000 of
    // the larger package.
    const rlimit small{50000, unlimited.rlim_max};
    // By default this signal ends the process when a write passes the limit. Ignored, it lets the
    // write fail with an error that the save can report.
    const auto handler = std::signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    const bool saved = larger.Save(mPath, mError);
    // Comes before the expectations, because the limit would also hold for whatever the test
    // program writes from here on.
    setrlimit(RLIMIT_FSIZE, &unlimited);
    std::signal(SIGXFSZ, handler);

    EXPECT_FALSE(saved);
    EXPECT_TRUE(mFolder.Read("p.zip") == before);
    // Only p.zip is left in the folder, so the failed save has cleaned up its unfinished file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(mFolder.PathA()), {}), 1);
}

TEST_F(ZipPackageTest, AnUnwritableFolderLeavesTheEarlierFile) {
    const std::string before = mFolder.Read("p.zip");
    const auto opened = ZipPackage::Open(mPath, mError);
    opened->Root().CreateResource("more")->Rewrite() = "more";
    {
        // The folder is unwritable only within these braces. The save at the end of the test needs
        // it writable again, and shows that a failed save leaves the opened package fit for
        // another try.
        const QEL::Testing::UnwritableFolder unwritable(mFolder.PathA());
        EXPECT_FALSE(opened->Save(mPath, mError));
    }
    EXPECT_FALSE(mError.empty());
    EXPECT_TRUE(mFolder.Read("p.zip") == before);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(mFolder.PathA()), {}), 1);
    EXPECT_TRUE(opened->Save(mPath, mError)) << mError;
}

TEST_F(ZipPackageTest, AnyNameThatTheFolderTakesCanBeSaved) {
    // 255 bytes is the usual limit for a file name. At 249 the name itself fits, but a temporary
    // made by adding a suffix of seven characters, such as ".a1B2c3", would have 256 and could not
    // be created.
    for (const std::size_t length : {249, 255}) {
        const std::string name = std::string(length - 4, 'n') + ".zip";
        ZipPackage package;
        package.Root().CreateResource("id")->Rewrite() = mBytes;
        ASSERT_TRUE(package.Save(mFolder.Path(name), mError)) << length << ' ' << mError;
        EXPECT_TRUE(ZipPackage::Open(mFolder.Path(name), mError)) << length;
    }
}

TEST_F(ZipPackageTest, ASaveRemovesTheTemporariesThatNoProcessHolds) {
    namespace fs = std::filesystem;
    const std::string prefix(QEL::Devices::FileHandler::kReplacementPrefix);
    // Both names have the prefix and sixteen hexadecimal digits, so only the lock taken below
    // tells them apart.
    const std::string stale = prefix + "0123456789abcdef", held = prefix + "fedcba9876543210";
    // One has the prefix but too few digits, the other has no such prefix. Neither may be deleted,
    // as they could belong to something else.
    const std::string others[] = {prefix + "0123", "p.zip.a1B2c3"};
    for (const std::string& name : {stale, held, others[0], others[1]})
        mFolder.Write(name, "left by a save that was killed");
    // A live process holds the one that it writes.
    const int fd = ::open(mFolder.PathA(held).c_str(), O_RDONLY);
    // The lock belongs to this opening of the file, not to the process, so an attempt through
    // another descriptor conflicts even from within this process. It has to last until the
    // expectations are done, hence the close at the end.
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);

    ASSERT_TRUE(ZipPackage::Open(mPath, mError)->Save(mPath, mError)) << mError;
    EXPECT_FALSE(fs::exists(mFolder.PathA(stale)));
    EXPECT_TRUE(fs::exists(mFolder.PathA(held)));
    for (const std::string& name : others)
        EXPECT_TRUE(fs::exists(mFolder.PathA(name))) << name << " is not of the pattern";
    ::close(fd);
}

TEST_F(ZipPackageTest, DamageIsFoundAndNeverSavedAsSound) {
    std::string file = mFolder.Read("p.zip");
    // An end record without a comment has 22 bytes, so cutting 30 removes all of it and Open finds
    // no directory to read.
    EXPECT_FALSE(ZipPackage::Open(mFolder.Write("cut.zip", file.substr(0, file.size() - 30)), mError));

    // Offset 10000 lies amid the 20000 bytes of noise. Headers and directory stay intact, so Open
    // succeeds and the damage comes to light only when the entry is read.
    file[10000] ^= 1;
    const auto flipped = ZipPackage::Open(mFolder.Write("flipped.zip", file), mError);
    ASSERT_TRUE(flipped);
    EXPECT_FALSE(flipped->Root().FindAsset("a")->FindResource("id")->Bytes());
    // The entry was not rewritten, so a save has to take it from the damaged file. It must fail
    // and name the entry instead of storing the bytes under a fresh, matching checksum.
    EXPECT_FALSE(flipped->Save(mPath, mError));
    EXPECT_THAT(mError, testing::HasSubstr("a/name.bin"));
}

namespace {

/// Writes `value` little-endian at `at`.
void Poke32(std::string& file, std::size_t at, std::uint32_t value) {
    // The lowest byte goes first: 0x01020304 becomes 04 03 02 01. The four bytes must already
    // exist, as nothing here makes the string longer.
    for (int i = 0; i < 4; ++i)
        file[at + i] = char(value >> (8 * i));
}

/// The file with the uncompressed size of its entry `a/name.bin` changed to `size`, where the local header and the
/// central directory state it.
std::string WithDeclaredSize(std::string file, std::uint32_t size) {
    // The length is given for the signatures so that they are taken as exactly four bytes. In a
    // local header the uncompressed size stands at 22 and the name at 30, in a central record at
    // 24 and 46.
    constexpr std::string_view kLocal("PK\3\4", 4), kCentral("PK\1\2", 4), kEntry("a/name.bin");
    int patched = 0;
    for (std::size_t at = 0; (at = file.find(kLocal, at)) != file.npos; at += 4)
        if (file.compare(at + 30, kEntry.size(), kEntry) == 0) Poke32(file, at + 22, size), ++patched;
    for (std::size_t at = 0; (at = file.find(kCentral, at)) != file.npos; at += 4)
        if (file.compare(at + 46, kEntry.size(), kEntry) == 0) Poke32(file, at + 24, size), ++patched;
    // One local header and one central record. If only one of them were changed, their
    // disagreement would be what gets the file refused, and the claimed size would go untested.
    EXPECT_EQ(patched, 2);
    return file;
}

// The casts keep a char above 0x7F from extending its sign over the high byte: the bytes 34 12
// give 0x1234, and FF 00 gives 0x00FF.
std::uint16_t Peek16(const std::string& file, std::size_t at) {
    return std::uint16_t(std::uint8_t(file[at]) | std::uint8_t(file[at + 1]) << 8);
}

/// Where the extra field `id` of the central record of `entry` starts, or npos.
std::size_t CentralFieldAt(const std::string& file, std::string_view entry, std::uint16_t id) {
    constexpr std::string_view kCentral("PK\1\2", 4);
    for (std::size_t at = 0; (at = file.find(kCentral, at)) != file.npos; at += 4) {
        // A central record has 46 fixed bytes, then the name and then the extra fields, whose
        // lengths stand at 28 and 30. Comparing the full length of the name keeps "text" from
        // matching "text2".
        const std::size_t name = at + 46, extra = name + Peek16(file, at + 28), end = extra + Peek16(file, at + 30);
        if (file.compare(name, extra - name, entry) != 0) continue;
        // Each field has a head of four bytes, its id and the length of its data, so a field with
        // 8 bytes of data is passed in a step of 12. The condition keeps the head within the extra
        // area.
        for (std::size_t field = extra; field + 4 <= end; field += 4 + Peek16(file, field + 2))
            if (Peek16(file, field) == id) return field;
    }
    return file.npos;
}

/// Where the deflated bytes of `entry` start.
std::size_t DataAt(const std::string& file, std::string_view entry) {
    // The lengths come from the local header itself, since its extra area may differ in size from
    // the one in the central record.
    constexpr std::string_view kLocal("PK\3\4", 4);
    for (std::size_t at = 0; (at = file.find(kLocal, at)) != file.npos; at += 4)
        if (file.compare(at + 30, Peek16(file, at + 26), entry) == 0)
            return at + 30 + Peek16(file, at + 26) + Peek16(file, at + 28);
    return file.npos;
}

// The highest resident size so far, in kilobytes on Linux. It never falls, so a difference of two
// calls shows only growth beyond every earlier peak, including those of earlier tests.
long PeakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

TEST_F(ZipPackageTest, AnEntryThatClaimsMoreThanItsFileCanHoldIsRefusedAtOnce) {
    const std::string file = mFolder.Read("p.zip");
    // The first claim is almost 4 GiB. The second, 40000000, is 2000 times the data, where deflate
    // reaches at most 1032 times. The third is one byte too many, which no ratio rules out.
    for (const std::uint32_t claimed : {0xFFFFFFF0u, 20000u * 2000u, 20001u}) {
        const auto package = ZipPackage::Open(mFolder.Write("claims.zip", WithDeclaredSize(file, claimed)), mError);
        // Both headers state the same false size, so Open has nothing to object to and the refusal
        // is left to the read.
        ASSERT_TRUE(package) << mError;
        const long before = PeakKilobytes();
        const auto started = std::chrono::steady_clock::now();
        const auto resource = package->Root().FindAsset("a")->FindResource("id");
        EXPECT_FALSE(resource->Bytes()) << claimed;
        EXPECT_THAT(resource->Error(), testing::HasSubstr("name.bin")) << claimed;
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1)) << claimed;
        EXPECT_LT(PeakKilobytes() - before, 64 * 1024) << claimed; // The sanitizers shadow what is reserved.
    }
}

TEST_F(ZipPackageTest, APartInflatedInTheRecordedPiecesOfItsStreamIsThePartInflatedInOneRun) {
    std::string text;
    for (int i = 0; text.size() < 3'500'000; ++i)
        text += "<Node name=\"" + std::to_string(i % 7000) + "\"/>\n";
    {
        ZipPackage package;
        package.Root().CreateResource("text")->Rewrite() = text;
        ASSERT_TRUE(package.Save(mPath, mError)) << mError;
    }
    const std::string file = mFolder.Read("p.zip");
    constexpr std::uint16_t kRecordID = 0x4651;
    const std::size_t record = CentralFieldAt(file, "text", kRecordID);
    ASSERT_NE(record, file.npos) << "a part of several pieces says where they start";
    // The record's data begins after the four bytes of the field's head: first the size of a piece
    // before deflating, then at 8 the deflated size of each piece, 32 bits apiece.
    const std::size_t pieceSizes = record + 8, firstPiece = pieceSizes, secondPiece = pieceSizes + 4;
    // Reads from the unchanged file, so the forms below derive their values from what was saved
    // and not from one another's edits.
    const auto size = [&](std::size_t at) {
        return std::uint32_t(Peek16(file, at)) | std::uint32_t(Peek16(file, at + 2)) << 16;
    };
    // The first piece's deflated size leads to the start of the second, and 100 bytes more lie
    // well inside it.
    const std::size_t inSecondPiece = DataAt(file, "text") + size(firstPiece) + 100;

    // A record that does not agree with the stream leaves it to be inflated in one run, which decides what it holds.
    const auto unrecorded = [&](std::string& bytes) { bytes[record] ^= 1; };
    // What one piece gains the other loses, so the sizes still add up to the whole stream and only
    // inflating can show that the border is wrong. The inner lambda copies `by`, which is gone
    // once the outer one returns.
    const auto moveBorder = [&](std::int32_t by) {
        return [&, by](std::string& bytes) {
            Poke32(bytes, firstPiece, size(firstPiece) + by);
            Poke32(bytes, secondPiece, size(secondPiece) - by);
        };
    };
    const std::pair<const char*, std::function<void(std::string&)>> forms[] = {
        {"as saved", [](std::string&) {}},
        {"without the record", unrecorded},
        {"a border a byte late", moveBorder(1)},
        {"a border a byte early", moveBorder(-1)},
        {"pieces twice as large", [&](std::string& bytes) { Poke32(bytes, record + 4, 2u << 20); }},
    };
    for (const auto& [form, change] : forms) {
        std::string changed = file;
        change(changed);
        const auto opened = ZipPackage::Open(mFolder.Write("changed.zip", changed), mError);
        ASSERT_TRUE(opened) << form << ": " << mError;
        const std::string* bytes = opened->Root().FindResource("text")->Bytes();
        ASSERT_TRUE(bytes) << form;
        EXPECT_TRUE(*bytes == text) << form;
    }

    // Damage is found as in one run, with the same words.
    std::string errors[2];
    // The same bit is damaged both times. Without its record the part is inflated in one run, and
    // that error is the measure for the one found with the record.
    for (int withRecord = 0; withRecord < 2; ++withRecord) {
        std::string damaged = file;
        damaged[inSecondPiece] ^= 0x10;
        if (!withRecord) unrecorded(damaged);
        const auto opened = ZipPackage::Open(mFolder.Write("damaged.zip", damaged), mError);
        ASSERT_TRUE(opened) << mError;
        const auto resource = opened->Root().FindResource("text");
        EXPECT_FALSE(resource->Bytes()) << withRecord;
        errors[withRecord] = resource->Error();
    }
    EXPECT_THAT(errors[0], testing::HasSubstr("text"));
    EXPECT_EQ(errors[1], errors[0]);
}

TEST_F(ZipPackageTest, EntriesThatShareTheirBytesAreRefusedAndASoundOneClaimsOnce) {
    // Sixty copies of 4 MiB would inflate to 240 MiB, well above the 128 MiB by which the peak may
    // grow below.
    constexpr std::size_t kZeros = 4 << 20;
    constexpr int kCopies = 60;
    {
        ZipPackage package;
        package.Root().CreateResource("zeros")->Rewrite() = std::string(kZeros, '\0');
        for (int i = 0; i < kCopies; ++i)
            package.Root().CreateResource("copy" + std::to_string(i))->Rewrite() = "x";
        ASSERT_TRUE(package.Save(mPath, mError)) << mError;
    }
    // The central records of the copies point at the deflated zeros, with their method, sum and sizes: read, each
    // would inflate the same bytes anew.
    std::string file = mFolder.Read("p.zip");
    constexpr std::string_view kCentral("PK\1\2", 4);
    const auto central = [&](std::string_view entry) {
        for (std::size_t at = 0; (at = file.find(kCentral, at)) != file.npos; at += 4)
            if (file.compare(at + 46, Peek16(file, at + 28), entry) == 0) return at;
        return file.npos;
    };
    const std::size_t zeros = central("zeros");
    ASSERT_NE(zeros, file.npos);
    for (int i = 0; i < kCopies; ++i) {
        const std::size_t copy = central("copy" + std::to_string(i));
        ASSERT_NE(copy, file.npos);
        // Method at 10, checksum and both sizes from 16, offset of the local header at 42. Each
        // range is replaced by one of equal length, so no other offset in the file shifts.
        for (const auto& [at, size] : {std::pair{10, 2}, {16, 12}, {42, 4}})
            file.replace(copy + at, size, file, zeros + at, size);
    }
    // Each copy's local header is that of the zeros, which names another entry: the file is refused before any
    // entry is inflated.
    const long before = PeakKilobytes();
    EXPECT_FALSE(ZipPackage::Open(mFolder.Write("shared.zip", file), mError));
    EXPECT_THAT(mError, testing::HasSubstr("copy0"));
    EXPECT_LT(PeakKilobytes() - before, 128 * 1024);
    // An entry read again claims nothing anew.
    const auto sound = ZipPackage::Open(mPath, mError)->Root().FindResource("zeros");
    std::string bytes;
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(sound->TakeBytes(bytes) && bytes.size() == kZeros) << i;
}

namespace {

std::uint32_t Read32(const std::string& file, std::size_t at) {
    return std::uint32_t(Peek16(file, at)) | std::uint32_t(Peek16(file, at + 2)) << 16;
}

void Poke16(std::string& file, std::size_t at, std::uint16_t value) {
    file[at] = char(value);
    file[at + 1] = char(value >> 8);
}

// The standard CRC-32, bit by bit. The subtraction gives a mask of all ones if the lowest bit is
// set and zero otherwise. Because the value is inverted on entry and exit, a sum can be continued:
// Crc32(b, Crc32(a)) equals the sum of a and b joined. "123456789" gives 0xCBF43926.
std::uint32_t Crc32(std::string_view bytes, std::uint32_t crc = 0) {
    crc = ~crc;
    for (const char byte : bytes) {
        crc ^= std::uint8_t(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = crc >> 1 ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

} // namespace

TEST_F(ZipPackageTest, EntriesWhoseBytesOverlapBehindSoundHeadersClaimNoMoreThanTheFileHolds) {
    constexpr std::size_t kZeros = 1 << 20;
    constexpr int kCopies = 40;
    // Counting from 100 gives all names seven characters, so each header built below has 37 bytes,
    // and the index can be had back from the name.
    const auto copy = [](int i) { return "copy" + std::to_string(100 + i); };
    {
        ZipPackage package;
        package.Root().CreateResource("zeros")->Rewrite() = std::string(kZeros, '\0');
        for (int i = 0; i < kCopies; ++i)
            package.Root().CreateResource(copy(i))->Rewrite() = "x";
        ASSERT_TRUE(package.Save(mPath, mError)) << mError;
    }
    // Each copy's deflated bytes quote the local header of the next in a stored block, and the last one's go on into
    // the deflated zeros: every header agrees with its central record, yet each copy inflates the zeros anew.
    const std::string saved = mFolder.Read("p.zip");
    // The end record is the last 22 bytes, as the saved file has no comment, and states at 16
    // where the directory starts. The records run from there up to `end`.
    const std::size_t end = saved.size() - 22, directory = Read32(saved, end + 16);
    std::map<std::string, std::size_t, std::less<>> records;
    for (std::size_t at = directory; at < end;
         at += 46 + Peek16(saved, at + 28) + Peek16(saved, at + 30) + Peek16(saved, at + 32))
        records[saved.substr(at + 46, Peek16(saved, at + 28))] = at;
    // An entry's local header, name, extra area and deflated bytes. The deflated size is taken
    // from the central record.
    const auto entryOf = [&](std::size_t record) {
        const std::size_t local = Read32(saved, record + 42);
        return saved.substr(local,
                            30 + Peek16(saved, local + 26) + Peek16(saved, local + 28) + Read32(saved, record + 20));
    };
    const std::string zeros = entryOf(records.at("zeros")), manifest = entryOf(records.at("Manifest.xml"));
    const std::size_t zerosHeader = zeros.size() - Read32(saved, records.at("zeros") + 20);

    std::vector<std::string> headers(kCopies + 1);
    headers[kCopies] = zeros.substr(0, zerosHeader);
    std::size_t compressed = zeros.size() - zerosHeader, size = kZeros;
    std::string inflated(kZeros, '\0');
    std::vector<std::size_t> offsets(kCopies + 2);
    std::vector<std::array<std::uint32_t, 3>> sums(kCopies);
    // Runs backwards because copy i inflates to all headers after its own and then the zeros, so
    // its sum and sizes need those of copy i + 1 first.
    for (int i = kCopies - 1; i >= 0; --i) {
        const std::string& next = headers[std::size_t(i) + 1];
        inflated.insert(0, next);
        const std::uint32_t crc = Crc32(inflated);
        // A stored block adds five bytes before the header it quotes: with a header of 37 bytes
        // the deflated size grows by 42 and the inflated one by 37.
        compressed += 5 + next.size();
        size += next.size();
        sums[std::size_t(i)] = {crc, std::uint32_t(compressed), std::uint32_t(size)};
        // Fields not set here stay 0, among them the flags and the length of the extra area, so
        // the deflated bytes start right after the name.
        std::string header(30, '\0');
        header.replace(0, 4, "PK\3\4", 4);
        Poke16(header, 4, 20);
        Poke16(header, 8, 8);
        Poke32(header, 14, crc);
        Poke32(header, 18, std::uint32_t(compressed));
        Poke32(header, 22, std::uint32_t(size));
        Poke16(header, 26, std::uint16_t(copy(i).size()));
        headers[std::size_t(i)] = header + copy(i);
    }
    std::string file;
    for (int i = 0; i < kCopies; ++i) {
        offsets[std::size_t(i)] = file.size();
        // The block's head is a zero byte, for a stored block that is not the last, then the
        // length and its complement, low byte first: 37 gives 25 00 DA FF. The next header is
        // written once, by the next turn, and serves both as quoted data and as that entry's own
        // header. After it the stream goes on with that entry's blocks.
        const std::uint16_t quoted = std::uint16_t(headers[std::size_t(i) + 1].size());
        file += headers[std::size_t(i)] +
                std::string{0, char(quoted), char(quoted >> 8), char(~quoted), char(~quoted >> 8)};
    }
    offsets[kCopies] = file.size();
    file += zeros;
    offsets[kCopies + 1] = file.size();
    file += manifest;
    const std::size_t newDirectory = file.size();
    for (const auto& [name, at] : records) {
        std::string record =
            saved.substr(at, 46 + Peek16(saved, at + 28) + Peek16(saved, at + 30) + Peek16(saved, at + 32));
        // Maps a name to its place in `offsets`: the copies by their number, then the zeros, then
        // the manifest.
        const int i = name.starts_with("copy") ? std::stoi(name.substr(4)) - 100
                      : name == "zeros"        ? kCopies
                                               : kCopies + 1;
        if (i < kCopies) {
            Poke16(record, 10, 8);
            // Checksum, deflated size and inflated size stand side by side from 16, in the order
            // in which `sums` holds them.
            for (int field = 0; field < 3; ++field)
                Poke32(record, 16 + 4 * std::size_t(field), sums[std::size_t(i)][std::size_t(field)]);
        }
        Poke32(record, 42, std::uint32_t(offsets[std::size_t(i)]));
        file += record;
    }
    // The number of entries stays true, since every saved record is written again. Only the
    // directory's size and position have changed.
    std::string endRecord = saved.substr(end);
    Poke32(endRecord, 12, std::uint32_t(file.size() - newDirectory));
    Poke32(endRecord, 16, std::uint32_t(newDirectory));
    file += endRecord;

    const auto overlapping = ZipPackage::Open(mFolder.Write("overlapping.zip", file), mError);
    ASSERT_TRUE(overlapping) << mError;
    std::size_t read = 0;
    int refused = 0;
    for (int i = 0; i < kCopies; ++i) {
        const auto resource = overlapping->Root().FindResource(copy(i));
        // Some copies may be read before the limit is reached, and those must be right: the
        // declared size, ending in the zeros.
        if (const std::string* bytes = resource->Bytes()) {
            EXPECT_EQ(bytes->size(), sums[std::size_t(i)][2]);
            EXPECT_TRUE(bytes->ends_with(std::string(1000, '\0')));
            read += bytes->size();
        } else {
            EXPECT_THAT(resource->Error(), testing::HasSubstr(copy(i)));
            ++refused;
        }
    }
    // Deflate's best is 258 bytes from two bits, or 1032 from a byte, so honest entries cannot
    // inflate to more than this in total. Forty copies of over 1 MiB each would, so some must be
    // refused.
    EXPECT_LE(read, file.size() * 1032) << file.size();
    EXPECT_GT(refused, 0);
}

TEST_F(ZipPackageTest, ASoundEntryThatMemoryCannotHoldIsRefused) {
    // Zeros deflate a thousand times over, so a small file may hold more than there is memory for.
    constexpr std::size_t kZeros = 64 << 20;
    {
        ZipPackage package;
        package.Root().CreateResource("zeros")->Rewrite() = std::string(kZeros, '\0');
        ASSERT_TRUE(package.Save(mPath, mError)) << mError;
    }
    const std::string file = mFolder.Read("p.zip");
    const std::size_t record = CentralFieldAt(file, "zeros", 0x4651);
    ASSERT_NE(record, file.npos);
    std::string unrecorded = file;
    // Changes the field's id, so the record is no longer recognized and the entry takes the path
    // of a single run.
    unrecorded[record] ^= 1;
    // Inflated in its pieces, and in one run.
    for (const std::string& form : {file, unrecorded}) {
        const auto opened = ZipPackage::Open(mFolder.Write("zeros.zip", form), mError);
        ASSERT_TRUE(opened) << mError;
        const auto resource = opened->Root().FindResource("zeros");
        bool read = true;
        bool thrown = false;
        {
            // Allows 16 MiB, a quarter of what the entry inflates to. The scope ends before the
            // expectations, which need memory themselves.
            const auto scarce = QEL::Testing::MemoryRunsOut::AfterBytes(kZeros / 4);
            thrown = QEL::Testing::HasThrown([&] { read = resource->Bytes() != nullptr; });
        }
        EXPECT_FALSE(thrown);
        EXPECT_FALSE(read);
        EXPECT_THAT(resource->Error(),
                    testing::AllOf(testing::HasSubstr("zeros"), testing::HasSubstr("out of memory")));
    }
}

TEST_F(ZipPackageTest, AnEntryWhoseLocalHeaderSaysOtherwiseIsRefused) {
    const std::string file = mFolder.Read("p.zip");
    const std::size_t local = file.find(std::string_view("PK\3\4", 4));
    ASSERT_EQ(file.compare(local + 30, 10, "a/name.bin"), 0);
    // False for a refusal by Open as well as by the read. Only Open is given mError, so the
    // messages checked below are its own.
    const auto read = [&](const std::string& edited) {
        const auto package = ZipPackage::Open(mFolder.Write("edited.zip", edited), mError);
        const std::string* bytes = package ? package->Root().FindAsset("a")->FindResource("id")->Bytes() : nullptr;
        return bytes && *bytes == mBytes;
    };

    // What stands at these places of the local header: the method, the sum, the two sizes and the name.
    for (const std::size_t at : {8, 14, 18, 22, 30 + 9}) {
        std::string edited = file;
        edited[local + at] ^= 1;
        EXPECT_FALSE(read(edited)) << at;
        EXPECT_THAT(mError, testing::HasSubstr("a/name.bin")) << at;
    }

    // A writer that streams leaves the sum and the sizes to the descriptor after the data, and says 0 here.
    std::string streamed = file;
    // Bit 3 of the flags announces the descriptor. Without it the zeros written below would count
    // as a contradiction of the central record.
    streamed[local + 6] |= 0x8;
    for (const std::size_t at : {14, 18})
        Poke32(streamed, local + at, 0);
    EXPECT_TRUE(read(streamed)) << mError;
}

TEST_F(ZipPackageTest, TheEndRecordIsFoundWhereWritersLeaveIt) {
    // 65535 entries fill the 16-bit count, which a writer that needs no more leaves without the zip64 records: this
    // library's own does.
    {
        ZipPackage package;
        // The manifest is an entry too, so 65534 resources make 65535 entries, or 0xFFFF.
        for (int i = 0; i < 65534; ++i)
            package.Root().CreateResource(std::to_string(i));
        ASSERT_TRUE(package.Save(mFolder.Path("full.zip"), mError)) << mError;
    }
    const std::string full = mFolder.Read("full.zip");
    ASSERT_EQ(Peek16(full, full.size() - 12), 0xFFFF);
    // This signature starts the zip64 locator. Its absence shows that 0xFFFF is meant here as the
    // real count and not as a pointer to a larger one.
    ASSERT_EQ(full.find(std::string_view("PK\6\7", 4)), full.npos);
    const auto opened = ZipPackage::Open(mFolder.Path("full.zip"), mError);
    ASSERT_TRUE(opened) << mError;
    EXPECT_TRUE(opened->Root().FindResource("65533"));

    // A comment may hold the end record's signature, and the bytes of a record after it.
    std::string commented = mFolder.Read("p.zip");
    // 22 bytes, just as long as an end record, so a search from the back meets it first. Read as
    // one, it would announce a comment of 0x0101, or 257 bytes, which the file does not have.
    const std::string comment = std::string("PK\5\6", 4) + std::string(18, '\1');
    ASSERT_EQ(commented.compare(commented.size() - 22, 4, "PK\5\6"), 0);
    // The comment's length is the last field of the end record, so it must be set before the
    // comment is appended. 22 fits the low byte, and the high one is already 0.
    commented[commented.size() - 2] = char(comment.size());
    commented += comment;
    const auto package = ZipPackage::Open(mFolder.Write("commented.zip", commented), mError);
    ASSERT_TRUE(package) << mError;
    EXPECT_TRUE(*package->Root().FindAsset("a")->FindResource("id")->Bytes() == mBytes);
}

TEST_F(ZipPackageTest, TwoEntriesOfOneNameAreRefused) {
    {
        ZipPackage package;
        package.Root().RequireAsset("a").CreateResource("id", "name.bin")->Rewrite() = mBytes;
        package.Root().RequireAsset("a").CreateResource("other", "name.bix")->Rewrite() = "other bytes";
        ASSERT_TRUE(package.Save(mPath, mError)) << mError;
    }
    // Both records of the second entry take the first one's name: which of the two a reader finds would depend on
    // the reader.
    std::string file = mFolder.Read("p.zip");
    int renamed = 0;
    // The names are equally long, so no offset shifts. After a replacement the search goes on from
    // the same place, which no longer matches.
    for (std::size_t at = 0; (at = file.find("a/name.bix", at)) != file.npos; ++renamed)
        file.replace(at, 10, "a/name.bin");
    // The local header and the central record, so the two agree with each other and only the
    // repeated name is left to object to.
    ASSERT_EQ(renamed, 2);
    EXPECT_FALSE(ZipPackage::Open(mFolder.Write("twice.zip", file), mError));
    EXPECT_THAT(mError, testing::HasSubstr("a/name.bin"));
}
