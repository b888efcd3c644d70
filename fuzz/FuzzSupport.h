#pragma once

// What the fuzz targets share: the started library, a quiet error channel, a scratch folder in memory, and the form of
// an input that replaces one resource of a saved package.

#include <qel/platform/objects/system/ObjModel.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace QEL::Fuzzing {

/// Starts the library once for the process, and drops every report: a damaged file is expected to be reported, and
/// printing each would slow the fuzzer down. Set QEL_FUZZ_REPORTS to see them.
void StartLibrary();

/// A folder of this process, in memory where the machine has a RAM disk, with a closing slash.
const std::string& ScratchFolder();
std::wstring ScratchPath(std::string_view name);
/// Writes the bytes to the file of that name in the scratch folder, and answers its path.
std::wstring WriteScratch(std::string_view name, std::string_view bytes);

/// A folder shared by all targets, for the files that their samples refer to by path: their names become names of
/// entries, which must be the same in every process. With a closing slash.
const std::string& SampleFolder();
/// Writes such a file, and answers its path.
std::wstring WriteSample(std::string_view name, std::string_view bytes);

/// The bytes that libFuzzer hands to a target.
inline std::string_view BytesOf(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

/// An input that replaces one resource of a package: its id on the first line, then its new bytes.
struct ResourceEdit {
    std::string_view id;
    std::string_view bytes;

    /// Nothing when there is no first line.
    static bool Split(std::string_view input, ResourceEdit& edit);
    std::string Join() const { return std::string(id) + '\n' + std::string(bytes); }
};

/// The names of the entries of a zip file, in its order.
std::vector<std::string> EntriesOf(std::wstring_view zipPath);

/// The bytes of an entry; empty when there is none.
std::string ReadEntry(std::wstring_view zipPath, std::string_view name);

/// Copies the zip file at `from` to `to` with the entry of the edit's name replaced (nothing else, so that the zip
/// stays whole and its checksums right). False when there is no such entry.
bool RewriteEntry(std::wstring_view from, const ResourceEdit& edit, std::wstring_view to);

} // namespace QEL::Fuzzing
