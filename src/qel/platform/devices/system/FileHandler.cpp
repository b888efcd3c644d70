/*
 * Finds, reads and writes files under two kinds of path: those starting with ":/" name embedded
 * files and are read-only, the others lie on disk. Find resolves a name to one full spelling that
 * the other methods accept. Write overwrites in place, whereas Replace fills a locked temporary
 * beside the target and renames it over, so the old contents stay until the new ones are whole.
 * Search paths, library paths and the temporary folder are shared state under mMutex.
 */
#include <qel/platform/devices/system/FileHandler.h>

#include <qel/platform/devices/system/EmbeddedFiles.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace QEL::Devices {
namespace {

namespace fs = std::filesystem;

constexpr std::wstring_view kBuiltInRoot = L":/";

KString WithSlashes(std::wstring_view path) {
    KString result(path);
    std::ranges::replace(result, L'\\', L'/');
    return result;
}

KString AsFolder(std::wstring_view path) {
    KString folder = WithSlashes(path);
    // An empty path stays empty; with a slash added it would name the root of the disk.
    if (!folder.empty() && !folder.ends_with(L'/')) folder += L'/';
    return folder;
}

/// As on a disk, ".." at the root stays there.
std::string PlaceInAssets(std::wstring_view builtInPath) {
    // ":/../effects/a.fx" becomes "/../effects/a.fx", then "/effects/a.fx" and at last
    // "effects/a.fx", without the leading slash.
    const fs::path rooted = '/' + FileHandler::NativePath(builtInPath.substr(kBuiltInRoot.size()));
    return rooted.lexically_normal().relative_path().string();
}

/// One spelling for each file, since caches use paths as keys.
KString FullPath(std::wstring_view path) {
    if (FileHandler::IsBuiltIn(path)) return KString(kBuiltInRoot) + FromUTF8(PlaceInAssets(path));

    std::error_code error;
    const fs::path absolute = fs::absolute(FileHandler::NativePath(path), error);
    // Dropping ".." from the text would lead elsewhere behind a symbolic link.
    const bool climbs = std::ranges::any_of(absolute, [](const fs::path& part) { return part == ".."; });
    // canonical asks the disk and gives an empty path if the file does not exist, so callers pass
    // paths that do.
    return FromUTF8((climbs ? fs::canonical(absolute, error) : absolute.lexically_normal()).string());
}

std::vector<KString> BuiltInFolders(EFileKind kinds) {
    const KString root(kBuiltInRoot);
    std::vector<KString> folders{root};
    if (HasAny(kinds, EFileKind::EffectSourceOrHeader | EFileKind::Effect)) folders.push_back(root + L"effects/");
    if (HasAny(kinds, EFileKind::Image)) folders.push_back(root + L"images/");
    return folders;
}

} // namespace

FileHandler::~FileHandler() {
    Reset();
}

KString FileHandler::Find(std::wstring_view name, EFileKind kinds) const {
    // Slashes are turned first, because IsBuiltIn looks for the forward slash only.
    const KString path = WithSlashes(name);
    if (!path.starts_with(L'/') && !IsBuiltIn(path)) {
        // The first hit wins: search paths in the order they were added, then the embedded
        // folders, and after both the name as it stands, relative to the working directory.
        // SearchPaths gives a copy, so the files are probed without holding the lock.
        for (const auto& folders : {SearchPaths(), BuiltInFolders(kinds)})
            for (const KString& folder : folders)
                if (Exists(folder + path)) return FullPath(folder + path);
    }
    return Exists(path) ? FullPath(path) : KString();
}

void FileHandler::AddSearchPath(std::wstring_view folder) {
    const KString entry = AsFolder(folder);
    const std::lock_guard lock(mMutex);
    if (!entry.empty() && std::ranges::find(mSearchPaths, entry) == mSearchPaths.end()) mSearchPaths.push_back(entry);
}

std::vector<KString> FileHandler::SearchPaths() const {
    const std::lock_guard lock(mMutex);
    return mSearchPaths;
}

KString FileHandler::LibraryFolder() {
    const std::lock_guard lock(mMutex);
    // A folder that was set counts even if it is empty, which leaves the library without a place;
    // only an unset one falls back to the temporary folder.
    if (mLibraryFolder) return *mLibraryFolder;
    if (TemporaryFolder().empty()) return {};

    const KString folder = TemporaryFolder() + L"Library/";
    return MakeFolder(folder) ? folder : KString();
}

void FileHandler::LibraryFolder(std::wstring_view folder) {
    const std::lock_guard lock(mMutex);
    mLibraryFolder = AsFolder(folder);
}

KString FileHandler::FragmentLibraryPath() {
    const std::lock_guard lock(mMutex);
    if (!mFragmentLibraryPath.empty()) return mFragmentLibraryPath;

    // LibraryFolder locks mMutex again, so the mutex must let one thread lock it twice.
    const KString folder = LibraryFolder();
    return folder.empty() ? KString() : folder + L"Fragments.zip";
}

void FileHandler::FragmentLibraryPath(std::wstring_view path) {
    const std::lock_guard lock(mMutex);
    mFragmentLibraryPath = WithSlashes(path);
}

KString FileHandler::TemporaryPath() {
    const std::lock_guard lock(mMutex);
    return TemporaryFolder().empty() ? KString() : TemporaryFolder() + L"file" + std::to_wstring(++mTemporaryCount);
}

// Callers hold mMutex. A failure leaves the member empty, so the next call tries again.
const KString& FileHandler::TemporaryFolder() {
    if (mTemporaryFolder.empty()) {
        std::error_code error;
        std::string pattern = (fs::temp_directory_path(error) / "qel-XXXXXX").string();
        if (!error && mkdtemp(pattern.data())) mTemporaryFolder = AsFolder(FullPath(FromUTF8(pattern)));
    }
    return mTemporaryFolder;
}

void FileHandler::Reset() {
    const std::lock_guard lock(mMutex);
    std::error_code error;
    // Done while the name is still known. The default library folder lies inside and goes with it.
    if (!mTemporaryFolder.empty()) fs::remove_all(NativePath(mTemporaryFolder), error);

    mTemporaryFolder.clear();
    mSearchPaths.clear();
    mLibraryFolder.reset();
    mFragmentLibraryPath.clear();
}

bool FileHandler::IsBuiltIn(std::wstring_view path) {
    return path.starts_with(kBuiltInRoot);
}

bool FileHandler::Exists(std::wstring_view path) {
    if (IsBuiltIn(path)) return FindEmbeddedFile(PlaceInAssets(path)).has_value();

    std::error_code error;
    return fs::is_regular_file(NativePath(path), error);
}

std::optional<std::string> FileHandler::Read(std::wstring_view path) {
    if (IsBuiltIn(path)) return std::optional<std::string>(FindEmbeddedFile(PlaceInAssets(path)));

    std::error_code error;
    const auto size = fs::file_size(NativePath(path), error);
    if (error) return std::nullopt;

    std::string bytes(size, '\0');
    std::ifstream file(NativePath(path), std::ios::binary);
    // A file that has shrunk since its size was taken fails here; an empty file gives an empty
    // string, not nullopt.
    if (!file.read(bytes.data(), std::ssize(bytes))) return std::nullopt;
    return bytes;
}

bool FileHandler::Write(std::wstring_view path, std::string_view bytes) {
    if (IsBuiltIn(path)) return false;

    std::ofstream file(NativePath(path), std::ios::binary);
    file.write(bytes.data(), std::ssize(bytes)); // NOLINT(bugprone-suspicious-stringview-data-usage): sized
    // Closing flushes the buffer, so a full disk may show only now.
    file.close();
    return !file.fail();
}

namespace {

/// Closes a descriptor at the end of a scope.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : mFd(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (mFd >= 0) ::close(mFd);
    }

    int Get() const { return mFd; }
    bool IsOpen() const { return mFd >= 0; }
    void Reset(int fd) {
        if (mFd >= 0) ::close(mFd);
        mFd = fd;
    }

private:
    int mFd;
};

// Must come straight after the failing call, while errno still holds the reason. Callers return
// its false as their own result.
bool Failed(std::string_view what, std::string& error) {
    error = std::string(what) + ": " + std::strerror(errno);
    return false;
}

/// Removes the temporaries that a process which died left in the folder. One that a live process writes is locked.
void RemoveStaleReplacements(const fs::path& folder) {
    std::error_code error;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        if (!name.starts_with(FileHandler::kReplacementPrefix) ||
            name.size() != FileHandler::kReplacementPrefix.size() + 16)
            continue;

        const Descriptor fd(::open(entry->path().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        struct stat status{};
        if (!fd.IsOpen() || ::fstat(fd.Get(), &status) != 0 || !S_ISREG(status.st_mode)) continue;
        // A lock obtained without waiting means that no writer holds the file.
        if (::flock(fd.Get(), LOCK_EX | LOCK_NB) == 0) ::unlink(entry->path().c_str());
    }
}

std::string ReplacementName() {
    static thread_local std::mt19937_64 random{std::random_device()() ^ (std::uint64_t(::getpid()) << 32)};
    char digits[17];
    // Padded with zeros, so 255 gives "00000000000000ff"; RemoveStaleReplacements recognises
    // temporaries by that length of 16.
    std::snprintf(digits, sizeof(digits), "%016llx", static_cast<unsigned long long>(random()));
    return std::string(FileHandler::kReplacementPrefix) + digits;
}

bool WriteAll(int fd, std::string_view bytes, std::string& error) {
    while (!bytes.empty()) {
        // write may take only part of the bytes; the loop then goes on with the rest.
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return Failed("cannot write", error);
        bytes.remove_prefix(std::size_t(written));
    }
    // The data must be on disk before the rename, or a crash could leave the target's name on an
    // incomplete file.
    return ::fsync(fd) == 0 || Failed("cannot write", error);
}

/// An unnamed file in the folder, locked, that gets its name only when it is whole; or, where the file system has no
/// unnamed files, a named one that is locked at once. `held` keeps the lock until the caller has renamed it.
bool WriteTemporary(const fs::path& folder, const fs::path& temporary, std::string_view bytes, Descriptor& held,
                    std::string& error) {
    constexpr mode_t kMode = 0666; // Less the umask, as for any new file.
    held.Reset(::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, kMode));
    if (held.IsOpen()) {
        if (::flock(held.Get(), LOCK_EX) != 0) return Failed("cannot lock", error);
        if (!WriteAll(held.Get(), bytes, error)) return false;
        const std::string self = "/proc/self/fd/" + std::to_string(held.Get());
        // The file is already locked and complete when its name appears, so another process cannot
        // take it for a leftover.
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temporary.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
        // These two errors, as when /proc is not mounted, lead on to the named file below.
        if (errno != ENOENT && errno != EPERM) return Failed("cannot write", error);
    } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        return Failed("cannot write", error);
    }

    // Drops the unnamed file, if there is one. O_EXCL turns a name that is already taken into an
    // error instead of opening that file.
    held.Reset(::open(temporary.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, kMode));
    if (!held.IsOpen()) return Failed("cannot write", error);
    if (::flock(held.Get(), LOCK_EX) == 0 && WriteAll(held.Get(), bytes, error)) return true;
    // WriteAll fills in the error when it fails, so an empty one points to the lock.
    if (error.empty()) Failed("cannot lock", error);
    ::unlink(temporary.c_str());
    return false;
}

} // namespace

bool FileHandler::Replace(std::wstring_view path, std::string_view bytes, std::string& error) {
    if (IsBuiltIn(path)) {
        error = "a built-in file cannot be replaced";
        return false;
    }
    const fs::path target(NativePath(path));
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    RemoveStaleReplacements(folder);

    // In the target's own folder, because rename cannot cross file systems.
    const fs::path temporary = folder / ReplacementName();
    Descriptor held;
    if (!WriteTemporary(folder, temporary, bytes, held, error)) return false;
    // The swap is one step: whoever opens the target gets the old file or the new one, whole. If
    // the target is a symbolic link, the link itself is replaced.
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        // Comes before unlink, which may change errno.
        Failed("cannot replace the file", error);
        ::unlink(temporary.c_str());
        return false;
    }
    // The new name lasts once the folder has reached the disk.
    const Descriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // A failure here is not reported; the new file is already in place.
    if (directory.IsOpen()) ::fsync(directory.Get());
    return true;
}

bool FileHandler::Copy(std::wstring_view from, std::wstring_view to) {
    // The source is read whole first, so a failed read leaves the destination untouched.
    const auto bytes = Read(from);
    return bytes && Write(to, *bytes);
}

bool FileHandler::Remove(std::wstring_view path) {
    std::error_code error;
    // Exists lets only regular files through, so a folder is not removed, even an empty one.
    return !IsBuiltIn(path) && Exists(path) && fs::remove(NativePath(path), error);
}

bool FileHandler::MakeFolder(std::wstring_view path) {
    std::error_code error;
    fs::create_directories(NativePath(path), error);
    // create_directories also returns false for a folder that was there already, so its presence
    // decides.
    return fs::is_directory(NativePath(path), error);
}

std::string FileHandler::NativePath(std::wstring_view path) {
    return ToUTF8(WithSlashes(path));
}

} // namespace QEL::Devices
