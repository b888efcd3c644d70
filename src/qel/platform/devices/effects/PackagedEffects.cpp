#include <qel/platform/devices/effects/PackagedEffects.h>

#include <qel/platform/devices/system/FileHandler.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <vector>

namespace QEL::Devices::PackagedEffects {
namespace {

namespace fs = std::filesystem;

/// A path, absolute and without a closing separator: as it reads, and where it leads.
struct Place {
    fs::path mWritten;
    fs::path mResolved;

    explicit Place(std::wstring_view path) {
        std::error_code error;
        mWritten = fs::absolute(FileHandler::NativePath(path), error).lexically_normal();
        mResolved = fs::weakly_canonical(mWritten, error);
        if (error) mResolved = mWritten;
        if (!mWritten.has_filename()) mWritten = mWritten.parent_path();
        if (!mResolved.has_filename()) mResolved = mResolved.parent_path();
    }
};

struct Folder {
    KString mName; ///< As it was marked.
    Place mPlace;
};

std::mutex gMutex;
std::vector<Folder> gFolders;
/// The loads that unpacked each file, by the place where its path leads.
std::map<fs::path, std::set<std::uint64_t>> gLoadsOfFiles;
std::atomic<std::uint64_t> gLastLoad = 0;

bool Contains(const fs::path& folder, const fs::path& file) {
    return file != folder && std::ranges::mismatch(folder, file).in1 == folder.end();
}

/// Whether a load that unpacked the includer unpacked the file too; true for an includer that no load unpacked.
bool IsOfOneLoad(const fs::path& includer, const fs::path& file) {
    const std::lock_guard lock(gMutex);
    const auto loads = gLoadsOfFiles.find(includer);
    if (loads == gLoadsOfFiles.end()) return true;
    const auto fileLoads = gLoadsOfFiles.find(file);
    return fileLoads != gLoadsOfFiles.end() &&
           std::ranges::any_of(loads->second, [&](std::uint64_t load) { return fileLoads->second.contains(load); });
}

} // namespace

void AddFolder(std::wstring_view folder) {
    if (folder.empty()) return;
    Folder marked{KString(folder), Place(folder)};
    const std::lock_guard lock(gMutex);
    const auto isMarked = [&](const Folder& known) { return known.mPlace.mResolved == marked.mPlace.mResolved; };
    if (std::ranges::none_of(gFolders, isMarked)) gFolders.push_back(std::move(marked));
}

std::uint64_t NewLoad() {
    return ++gLastLoad;
}

void AddFile(std::wstring_view path, std::uint64_t load, bool isUnchanged) {
    const Place file(path);
    const std::lock_guard lock(gMutex);
    std::set<std::uint64_t>& loads = gLoadsOfFiles[file.mResolved];
    if (!isUnchanged) loads.clear();
    loads.insert(load);
}

void ForgetFile(std::wstring_view path) {
    const Place file(path);
    const std::lock_guard lock(gMutex);
    gLoadsOfFiles.erase(file.mResolved);
}

KString FolderOf(std::wstring_view path) {
    // Texts that were given rather than read name no file.
    if (!path.starts_with(L'/')) return {};
    {
        const std::lock_guard lock(gMutex);
        if (gFolders.empty()) return {};
    }

    const Place file(path);
    const std::lock_guard lock(gMutex);
    for (const Folder& folder : gFolders)
        if (Contains(folder.mPlace.mWritten, file.mWritten) || Contains(folder.mPlace.mResolved, file.mResolved))
            return folder.mName;
    return {};
}

bool StaysWithin(std::wstring_view name) {
    if (name.starts_with(L'/') || name.starts_with(L'\\') || name.find(L':') != name.npos) return false;
    return std::ranges::none_of(Tokens(name, L"/\\"), [](std::wstring_view step) { return step == L".."; });
}

bool StaysWithin(std::wstring_view package, std::wstring_view from, std::wstring_view name) {
    if (StaysWithin(name)) return true;
    // Steps "..", which a save keeps for a header of a sibling folder and unpacks below the package's folder, are
    // followed as written: no file is looked at before the name is known to stay within.
    const bool isPlain = !name.starts_with(L'/') && name.find_first_of(L"\\:") == name.npos;
    if (!isPlain || package.empty() || from.empty()) return false;
    std::error_code error;
    const fs::path joined =
        fs::absolute(FileHandler::NativePath(KString(from) + KString(name)), error).lexically_normal();
    return !error && Contains(Place(package).mWritten, joined);
}

bool Holds(std::wstring_view folder, std::wstring_view effect, std::wstring_view path) {
    if (folder.empty() || FileHandler::IsBuiltIn(path)) return false;
    const Place file(path);
    return Contains(Place(folder).mResolved, file.mResolved) && IsOfOneLoad(Place(effect).mResolved, file.mResolved);
}

} // namespace QEL::Devices::PackagedEffects
