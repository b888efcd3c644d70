#include <qel/platform/data/ZipPackage.h>
#include <qel/platform/devices/system/FileHandler.h>

#include <support/FileFaults.h>
#include <support/TemporaryFolder.h>

#include <gmock/gmock.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <random>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace QEL::Data;

namespace {

std::string Noise(std::size_t size) {
    std::mt19937 random(1);
    std::string bytes(size, '\0');
    for (char& byte : bytes)
        byte = char(random());
    return bytes;
}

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

TEST_F(ZipPackageTest, AnyNamesCanBeAddedInPlaceAndUnpackWithinTheFolder) {
    const std::string names[] = {"../../up", "/etc/x", "..", "", "a/b", "a_b", "Manifest.xml", std::string(70000, 'n')};
    const auto opened = ZipPackage::Open(mPath, mError);
    for (const std::string& name : names) {
        opened->Root().CreateResource(name)->Rewrite() = name;
        opened->Root().RequireAsset(name).CreateResource(name)->Rewrite() = name;
    }
    ASSERT_TRUE(opened->Save(mPath, mError)) << mError;

    const auto again = ZipPackage::Open(mPath, mError);
    EXPECT_TRUE(*again->Root().FindAsset("a")->FindResource("id")->Bytes() == mBytes);
    for (const std::string& name : names)
        EXPECT_EQ(*again->Root().FindAsset(name)->FindResource(name)->Bytes(), name);

    // The tool complains of any entry that is damaged, occurs twice or leaves the folder.
    EXPECT_EQ(std::system(("cd " + mFolder.PathA() + " && unzip -q p.zip -d out </dev/null").c_str()), 0);
    EXPECT_TRUE(mFolder.Read("out/a/name.bin") == mBytes);
}

TEST_F(ZipPackageTest, PartsDeflatedInPiecesReadBackWholeHereAndByTheStockTool) {
    // Repeats that reach across the pieces' borders, noise that does not shrink, and the sizes at the borders.
    std::string text;
    for (int i = 0; text.size() < 5'500'000; ++i)
        text += "<Node name=\"" + std::to_string(i % 7000) + "\"/>\n";
    const std::string parts[] = {text, Noise(3 << 20), std::string(1 << 20, 'x'), std::string((1 << 20) + 1, 'y'), {}};

    ZipPackage package;
    for (std::size_t i = 0; i < std::size(parts); ++i)
        package.Root().CreateResource("part" + std::to_string(i))->Rewrite() = parts[i];
    // The text once more, given in pieces: empty ones, and borders just before, at and after those of the deflated
    // pieces and within the window that primes one.
    constexpr std::size_t kMiB = std::size_t(1) << 20;
    const std::size_t cuts[] = {0, 0, 1, kMiB - 3, kMiB, kMiB + 5, 2 * kMiB - 1000, 2 * kMiB - 999, 4 * kMiB + 7};
    std::vector<std::string> pieces;
    for (std::size_t i = 0; i < std::size(cuts); ++i)
        pieces.push_back(text.substr(cuts[i], (i + 1 < std::size(cuts) ? cuts[i + 1] : text.size()) - cuts[i]));
    pieces.emplace_back();
    package.Root().CreateResource("pieces")->Rewrite(pieces);
    ASSERT_TRUE(package.Save(mPath, mError)) << mError;
    EXPECT_LT(std::filesystem::file_size(mFolder.Path("p.zip")), text.size() / 4 + (3 << 20) + 100000);
    EXPECT_TRUE(*package.Root().FindResource("pieces")->Bytes() == text) << "read where they were given, joined";

    const auto opened = ZipPackage::Open(mPath, mError);
    ASSERT_TRUE(opened) << mError;
    for (std::size_t i = 0; i < std::size(parts); ++i) {
        const std::string* bytes = opened->Root().FindResource("part" + std::to_string(i))->Bytes();
        ASSERT_TRUE(bytes) << i;
        EXPECT_TRUE(*bytes == parts[i]) << i;
    }
    const std::string* joined = opened->Root().FindResource("pieces")->Bytes();
    ASSERT_TRUE(joined);
    EXPECT_TRUE(*joined == text);
    EXPECT_EQ(std::system(("unzip -tq " + mFolder.PathA("p.zip") + " >/dev/null").c_str()), 0);
}

TEST_F(ZipPackageTest, AFullDiskLeavesTheEarlierFile) {
    const std::string before = mFolder.Read("p.zip");
    ZipPackage larger;
    larger.Root().CreateResource("big")->Rewrite() = Noise(200000);

    rlimit unlimited;
    getrlimit(RLIMIT_FSIZE, &unlimited);
    const rlimit small{50000, unlimited.rlim_max};
    const auto handler = std::signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    const bool saved = larger.Save(mPath, mError);
    setrlimit(RLIMIT_FSIZE, &unlimited);
    std::signal(SIGXFSZ, handler);

    EXPECT_FALSE(saved);
    EXPECT_TRUE(mFolder.Read("p.zip") == before);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(mFolder.PathA()), {}), 1);
}

TEST_F(ZipPackageTest, AnUnwritableFolderLeavesTheEarlierFile) {
    const std::string before = mFolder.Read("p.zip");
    const auto opened = ZipPackage::Open(mPath, mError);
    opened->Root().CreateResource("more")->Rewrite() = "more";
    {
        const QEL::Testing::UnwritableFolder unwritable(mFolder.PathA());
        EXPECT_FALSE(opened->Save(mPath, mError));
    }
    EXPECT_FALSE(mError.empty());
    EXPECT_TRUE(mFolder.Read("p.zip") == before);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(mFolder.PathA()), {}), 1);
    EXPECT_TRUE(opened->Save(mPath, mError)) << mError;
}

TEST_F(ZipPackageTest, AnyNameThatTheFolderTakesCanBeSaved) {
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
    const std::string stale = prefix + "0123456789abcdef", held = prefix + "fedcba9876543210";
    const std::string others[] = {prefix + "0123", "p.zip.a1B2c3"};
    for (const std::string& name : {stale, held, others[0], others[1]})
        mFolder.Write(name, "left by a save that was killed");
    // A live process holds the one that it writes.
    const int fd = ::open(mFolder.PathA(held).c_str(), O_RDONLY);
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
    EXPECT_FALSE(ZipPackage::Open(mFolder.Write("cut.zip", file.substr(0, file.size() - 30)), mError));

    file[10000] ^= 1;
    const auto flipped = ZipPackage::Open(mFolder.Write("flipped.zip", file), mError);
    ASSERT_TRUE(flipped);
    EXPECT_FALSE(flipped->Root().FindAsset("a")->FindResource("id")->Bytes());
    EXPECT_FALSE(flipped->Save(mPath, mError));
    EXPECT_THAT(mError, testing::HasSubstr("a/name.bin"));
}

namespace {

/// Writes `value` little-endian at `at`.
void Poke32(std::string& file, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        file[at + i] = char(value >> (8 * i));
}

/// The file with the uncompressed size of its entry `a/name.bin` changed to `size`, where the local header and the
/// central directory state it.
std::string WithDeclaredSize(std::string file, std::uint32_t size) {
    constexpr std::string_view kLocal("PK\3\4", 4), kCentral("PK\1\2", 4), kEntry("a/name.bin");
    int patched = 0;
    for (std::size_t at = 0; (at = file.find(kLocal, at)) != file.npos; at += 4)
        if (file.compare(at + 30, kEntry.size(), kEntry) == 0) Poke32(file, at + 22, size), ++patched;
    for (std::size_t at = 0; (at = file.find(kCentral, at)) != file.npos; at += 4)
        if (file.compare(at + 46, kEntry.size(), kEntry) == 0) Poke32(file, at + 24, size), ++patched;
    EXPECT_EQ(patched, 2);
    return file;
}

long PeakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

TEST_F(ZipPackageTest, AnEntryThatClaimsMoreThanItsFileCanHoldIsRefusedAtOnce) {
    const std::string file = mFolder.Read("p.zip");
    for (const std::uint32_t claimed : {0xFFFFFFF0u, 20000u * 2000u, 20001u}) {
        const auto package = ZipPackage::Open(mFolder.Write("claims.zip", WithDeclaredSize(file, claimed)), mError);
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
