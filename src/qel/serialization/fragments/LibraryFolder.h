#pragma once

#include <qel/serialization/Record.h>

namespace QEL::Serialization {

/// One of the two folders, below the file handler's library folder, into which packages are unpacked. No name that a
/// package gives can lead out of it.
class LibraryFolder {
public:
    static LibraryFolder Shaders() { return LibraryFolder(L"Shader/"); }
    static LibraryFolder Textures() { return LibraryFolder(L"Texture/"); }

    /// Ends in a slash; empty when the file handler has no library folder.
    const KString& Path() const { return mPath; }

    /// Writes or replaces the file `name`, making the sub-folders in it. A name that leads outside is skipped with a
    /// warning, and without a library folder nothing is written. Any other failure fails the record.
    void Unpack(IResource& resource, std::wstring_view name, Record& record) const;

private:
    explicit LibraryFolder(std::wstring_view name);

    KString mPath;
};

} // namespace QEL::Serialization
