#pragma once

#include <qel/platform/objects/Core.h>
#include <qel/platform/objects/strings/KString.h>

#include <mutex>
#include <optional>

namespace QEL::Devices {

/// What a search is for. It decides which built-in files are seen; the folders on disk are the same for all.
enum class EFileKind : std::uint32_t {
    EffectSource = 0x01,
    EffectHeader = 0x02,
    EffectSourceOrHeader = 0x03,
    Effect = 0x04, ///< In source or compiled form.
    Image = 0x20,
};
QEL_FLAGS(EFileKind);

/// Finds, reads and writes the library's files. Backslashes in a path count as slashes. Thread-safe. Failures are
/// answered, not reported.
///
/// A built-in file has the path ":/" followed by its place in assets/; `Find`, `Exists`, `Read` and `Copy` take such
/// paths like any other.
class FileHandler {
public:
    FileHandler() = default;
    ~FileHandler();

    /// The full path of a file, or "". A relative name is looked for in the search folders, in order; then among the
    /// built-in files, by its whole place or below "effects/" or "images/"; last in the working directory.
    KString Find(std::wstring_view name, EFileKind kinds) const;

    /// Appends a folder, unless it is there already.
    void AddSearchPath(std::wstring_view folder);
    std::vector<KString> SearchPaths() const;

    /// Where loaded fragment libraries unpack their effects and images. It ends in a slash; "" means none. Unless the
    /// host names one, it is a folder among the temporary files.
    KString LibraryFolder();
    void LibraryFolder(std::wstring_view folder);

    /// The package that a fragment manager opens when given none: unless the host names one, "Fragments.zip" in the
    /// library folder.
    KString FragmentLibraryPath();
    void FragmentLibraryPath(std::wstring_view path);

    /// A fresh path without extension in a folder that only this user can enter; "" when there is no such folder to be
    /// had. No file is made. The folder goes, with all it holds, at `Reset`.
    KString TemporaryPath();

    /// Removes the temporary files and forgets the search folders and what the host has named.
    void Reset();

    static bool IsBuiltIn(std::wstring_view path);
    /// True for a regular or built-in file.
    static bool Exists(std::wstring_view path);
    static std::optional<std::string> Read(std::wstring_view path);
    /// Replaces the file.
    static bool Write(std::wstring_view path, std::string_view bytes);
    /// Replaces the file at once, whole or not at all, even when the process dies meanwhile: the bytes go to a
    /// temporary file in the same folder, which is then renamed. The temporary has a short name of its own pattern, so
    /// any name that the folder takes can be replaced, and is locked while it is written; the temporaries of that
    /// pattern which no process holds, left by processes that died, are removed first. `error` says why it failed.
    static bool Replace(std::wstring_view path, std::string_view bytes, std::string& error);
    /// The pattern of those temporaries: this, then 16 hexadecimal digits.
    static constexpr std::string_view kReplacementPrefix = ".qel-saving-";
    static bool Copy(std::wstring_view from, std::wstring_view to);
    /// Removes a file, never a folder; false when there was none.
    static bool Remove(std::wstring_view path);
    /// With its parents; true when it exists afterwards.
    static bool MakeFolder(std::wstring_view path);

    /// The path as the operating system takes it.
    static std::string NativePath(std::wstring_view path);

private:
    const KString& TemporaryFolder();

    mutable std::recursive_mutex mMutex;
    std::vector<KString> mSearchPaths;
    std::optional<KString> mLibraryFolder;
    KString mFragmentLibraryPath;
    KString mTemporaryFolder;
    std::uint64_t mTemporaryCount = 0;
};

} // namespace QEL::Devices
