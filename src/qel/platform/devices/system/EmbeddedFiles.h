#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace QEL::Devices {

/// A file of assets/ that is compiled into a library. Both views last as long as that library is loaded.
struct EmbeddedFile {
    std::string_view mPath; ///< Relative to assets/devices or assets/graphics, with forward slashes.
    std::string_view mContents;
};

/// The contents of the embedded file with exactly this path. Any thread, once the libraries are loaded.
std::optional<std::string_view> FindEmbeddedFile(std::string_view path);

/// The embedded files whose path starts with `prefix`.
std::vector<EmbeddedFile> ListEmbeddedFiles(std::string_view prefix);

/// Makes a library's files known. The build generates one static instance per library.
class EmbeddedFileTable {
public:
    explicit EmbeddedFileTable(std::span<const EmbeddedFile> files);
    ~EmbeddedFileTable();
    EmbeddedFileTable(const EmbeddedFileTable&) = delete;
    EmbeddedFileTable& operator=(const EmbeddedFileTable&) = delete;

private:
    friend std::vector<EmbeddedFile> ListEmbeddedFiles(std::string_view prefix);

    static EmbeddedFileTable* sFirst;

    std::span<const EmbeddedFile> mFiles;
    EmbeddedFileTable* mNext;
};

} // namespace QEL::Devices
