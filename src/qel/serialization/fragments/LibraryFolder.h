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

    /// Writes or replaces the file `name`, making the sub-folders in it, and marks the folder as one of packages
    /// (PackagedEffects.h), whose effects include only the files that their load unpacked: the file is noted as the
    /// record's load's, and unless it held these bytes already, no longer as another's. A name that leads outside is
    /// skipped with a warning, and without a library folder nothing is written. A file that another of the package with
    /// other bytes has taken the place of (see `Take`) is not written either, and fails the record, as does any other
    /// failure.
    void Unpack(IResource& resource, std::wstring_view name, Record& record) const;

    /// Gives the file `name` of the record's package, whose bytes these are, its place in the folder; a save takes the
    /// places that its files will be unpacked into. Fails the record when another file of the package, whose bytes
    /// differ, has the place: one of them would be lost. Files alike may share a place.
    bool Take(std::wstring_view name, std::string_view bytes, Record& record) const;

private:
    explicit LibraryFolder(std::wstring_view name);

    /// Of the two folders.
    std::wstring_view mName;
    KString mPath;
};

} // namespace QEL::Serialization
