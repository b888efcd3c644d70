#pragma once

#include <string>
#include <string_view>

namespace QEL::Testing {

/// A new, empty folder, removed with all its contents at the end of the scope.
class TemporaryFolder {
public:
    TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    ~TemporaryFolder();

    /// The full path of `name` in the folder; without a name, the folder's own with a closing slash.
    std::string PathA(std::string_view name = {}) const;
    std::wstring Path(std::string_view name = {}) const;

    /// Writes a file, making the sub-folders in its name, and answers its full path.
    std::wstring Write(std::string_view name, std::string_view bytes) const;
    /// Empty when there is no such file.
    std::string Read(std::string_view name) const;

private:
    std::string mFolder;
};

} // namespace QEL::Testing
