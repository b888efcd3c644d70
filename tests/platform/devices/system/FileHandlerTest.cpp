/*
 * Checks how the file handler finds, copies, writes and removes files, using temporary folders on
 * the real file system and a small table of built-in files. A lookup goes through the search
 * folders in the order they were added and then through the built-in files.
 */
#include <qel/platform/devices/system/EmbeddedFiles.h>
#include <qel/platform/devices/system/FileHandler.h>
#include <support/TemporaryFolder.h>

#include <gmock/gmock.h>

#include <filesystem>

namespace QEL::Devices {
namespace {

TEST(FileHandler, SearchesFoldersInOrderThenBuiltInFilesOfTheKind) {
    static constexpr EmbeddedFile kFiles[] = {{"effects/Sub/A.fx", "built in"}, {"effects/B.fx", "built in"}};
    const EmbeddedFileTable table(kFiles);
    const Testing::TemporaryFolder folder;
    const KString first = folder.Write("first/Sub/A.fx", "first");
    folder.Write("second/Sub/A.fx", "second");

    FileHandler files;
    // A trailing slash does not make a new folder, so "first/" is not added again.
    for (const char* name : {"first", "second/", "first/"})
        files.AddSearchPath(folder.Path(name));
    EXPECT_EQ(files.SearchPaths().size(), 2u);

    EXPECT_EQ(files.Find(L"Sub\\A.fx", EFileKind::Effect), first);
    EXPECT_EQ(files.Find(folder.Path("second/../first/./Sub/A.fx"), EFileKind::Effect), first);
    // Effect headers are looked for among the built-in effects too.
    EXPECT_EQ(FileHandler::Read(files.Find(L"B.fx", EFileKind::EffectHeader)), "built in");
    EXPECT_EQ(files.Find(L":/effects/Sub/../B.fx", EFileKind::Effect), L":/effects/B.fx");
    // B.fx is built in, but under effects and not for images; Sub is a folder.
    for (const auto* missing : {L"B.fx", L"Sub", L""})
        EXPECT_EQ(files.Find(missing, EFileKind::Image), L"");
}

TEST(FileHandler, CopiesBytesExactlyAndRemovesOnlyFiles) {
    const Testing::TemporaryFolder folder;
    // The explicit length keeps the bytes after the zero.
    const std::string bytes("a\0\r\n\xff", 5);
    const KString source = folder.Write("größe", bytes);

    // Copy does not create missing folders.
    EXPECT_FALSE(FileHandler::Copy(source, folder.Path("a\\b\\copy")));
    ASSERT_TRUE(FileHandler::MakeFolder(folder.Path("a\\b")));
    ASSERT_TRUE(FileHandler::Copy(source, folder.Path("a\\b\\copy")));
    EXPECT_EQ(folder.Read("a/b/copy"), bytes);

    EXPECT_TRUE(FileHandler::Remove(folder.Path("a/b/copy")));
    EXPECT_FALSE(FileHandler::Remove(folder.Path("a/b")));
    EXPECT_FALSE(FileHandler::Read(folder.Path("a/b")));
    // On Linux, writes to this device fail for lack of space.
    EXPECT_FALSE(FileHandler::Write(L"/dev/full", bytes));
}

TEST(FileHandler, TemporaryFilesArePrivateAndGoWithTheHandler) {
    namespace fs = std::filesystem;
    fs::path folder;
    {
        FileHandler files;
        const KString path = files.TemporaryPath();
        folder = fs::path(FileHandler::NativePath(path)).parent_path();
        EXPECT_NE(files.TemporaryPath(), path);
        // Nobody but the owner has any rights.
        EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all);
        EXPECT_TRUE(FileHandler::Write(files.FragmentLibraryPath(), "x"));

        files.LibraryFolder(L"");
        EXPECT_EQ(files.LibraryFolder(), L"");
    }
    // Destroying the handler removes its folder with the library file inside.
    EXPECT_FALSE(fs::exists(folder));
}

} // namespace
} // namespace QEL::Devices
