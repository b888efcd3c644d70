/*
 * Makes a uniquely named folder under the system's temporary directory, reads and writes files in
 * it as raw bytes, and deletes the whole tree on destruction.
 */
#include <support/TemporaryFolder.h>

#include <qel/platform/objects/strings/KString.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace QEL::Testing {

TemporaryFolder::TemporaryFolder() : mFolder(std::filesystem::temp_directory_path() / "qel-test-XXXXXX") {
    // mkdtemp replaces the X's in the string's own buffer, so mFolder holds the real path from
    // here on.
    if (!mkdtemp(mFolder.data())) throw std::system_error(errno, std::generic_category(), mFolder);
}

TemporaryFolder::~TemporaryFolder() {
    // Given an error code, remove_all reports a file system failure there instead of throwing out
    // of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(mFolder, ignored);
}

std::string TemporaryFolder::PathA(std::string_view name) const {
    return mFolder + '/' + std::string(name);
}

std::wstring TemporaryFolder::Path(std::string_view name) const {
    return Objects::FromUTF8(PathA(name));
}

std::wstring TemporaryFolder::Write(std::string_view name, std::string_view bytes) const {
    const std::filesystem::path path = PathA(name);
    std::filesystem::create_directories(path.parent_path());
    // The stream is a temporary, so the file is closed before its path is returned.
    std::ofstream(path, std::ios::binary) << bytes;
    return Path(name);
}

std::string TemporaryFolder::Read(std::string_view name) const {
    std::ifstream file(PathA(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

} // namespace QEL::Testing
