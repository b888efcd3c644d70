#include <qel/platform/devices/system/FileHandler.h>

#include <qel/platform/devices/system/EmbeddedFiles.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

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
    if (!folder.empty() && !folder.ends_with(L'/')) folder += L'/';
    return folder;
}

/// As on a disk, ".." at the root stays there.
std::string PlaceInAssets(std::wstring_view builtInPath) {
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
    const KString path = WithSlashes(name);
    if (!path.starts_with(L'/') && !IsBuiltIn(path)) {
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
    if (!file.read(bytes.data(), std::ssize(bytes))) return std::nullopt;
    return bytes;
}

bool FileHandler::Write(std::wstring_view path, std::string_view bytes) {
    if (IsBuiltIn(path)) return false;

    std::ofstream file(NativePath(path), std::ios::binary);
    file.write(bytes.data(), std::ssize(bytes)); // NOLINT(bugprone-suspicious-stringview-data-usage): sized
    file.close();
    return !file.fail();
}

bool FileHandler::Copy(std::wstring_view from, std::wstring_view to) {
    const auto bytes = Read(from);
    return bytes && Write(to, *bytes);
}

bool FileHandler::Remove(std::wstring_view path) {
    std::error_code error;
    return !IsBuiltIn(path) && Exists(path) && fs::remove(NativePath(path), error);
}

bool FileHandler::MakeFolder(std::wstring_view path) {
    std::error_code error;
    fs::create_directories(NativePath(path), error);
    return fs::is_directory(NativePath(path), error);
}

std::string FileHandler::NativePath(std::wstring_view path) {
    return ToUTF8(WithSlashes(path));
}

} // namespace QEL::Devices
