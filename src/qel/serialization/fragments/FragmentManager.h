#pragma once

#include <qel/serialization/fragments/FragmentSerializer.h>

namespace QEL::Serialization {
class DataDriver;
}

namespace QEL::Graphics {

using Serialization::FragmentInfo;

using ListOfFragmentInfo = std::vector<FragmentInfo>;
using ListOfFragments = std::vector<AutoPtr<AFragment>>;
using ListOfRawFragments = std::vector<AFragment*>;
using ListOfPUStrings = std::vector<const UString*>;

enum class EOperation : std::int32_t { Write = 1, Read = 2 };

/// Reads and writes a fragment library: a package of fragments with the effect files, headers and images that they
/// need. Loading a fragment unpacks its files into the file handler's library folder and makes it the class factory's
/// prototype of its name; what is handed out is a clone. A name that the factory knows already is not read.
///
/// The library stays open from one load to the next. A missing file is an empty library. Lists are appended to, in the
/// library's order. A failure is reported through `Sys::Error`. One thread at a time uses a manager.
class FragmentManager : public Identified<FragmentManager, IClone, "FragmentManager"> {
public:
    /// Opens nothing yet. No path means the file handler's `FragmentLibraryPath`.
    FragmentManager(EOperation operation, const wchar_t* path);
    FragmentManager(const FragmentManager&) = delete;
    FragmentManager& operator=(const FragmentManager&) = delete;
    ~FragmentManager() override;

    /// Another path closes the library.
    void FilePath(const wchar_t* path);
    /// Opens the library, unless it is open.
    void InvalidateDataDriver();

    /// The fragments that were saved by name.
    bool LoadMainTable(ListOfPUStrings& names);
    void LoadMainTable(ListOfFragmentInfo& infos);
    /// Those, and the members of the graphs among them.
    bool LoadSecondaryTable(ListOfPUStrings& names);
    void LoadSecondaryTable(ListOfFragmentInfo& infos) { LoadFragmentInfo(nullptr, infos); }
    /// The rows of the secondary table with those names; all for null.
    void LoadFragmentInfo(const ListOfPUStrings* names, ListOfFragmentInfo& infos);

    /// A name that the library lacks, or a fragment of an unknown class, adds nothing. One that cannot be loaded adds
    /// null and makes the answer false.
    bool LoadFragments(ListOfFragments& fragments, const ListOfPUStrings& names) { return Load(fragments, &names); }
    bool LoadAllFragments(ListOfFragments& fragments) { return Load(fragments, nullptr); }
    /// Null when the library has none of that name.
    AutoPtr<AFragment> LoadFragment(const UString* name);

    /// Unpacks all images and has the file handler search their folder; only once in the manager's life. Loading a
    /// fragment does this too.
    void LoadImageLibrary();

    /// Writes a new library, passing over null entries. The old file stays as it is unless all succeeds. Throws a
    /// `const wchar_t*` when an encrypted effect cannot be deciphered with its key, or its text is damaged; one whose
    /// header is damaged or names no known cipher fails the save.
    bool SaveFragments(const ListOfRawFragments& fragments);
    bool SaveFragments(const ListOfFragments& fragments);

private:
    using Visitor = FunctionRef<void(Data::IContainer&, Serialization::SerializationContext&)>;

    void Open(EOperation operation);
    /// Visits the top-level containers in the store of that serializer.
    void Walk(const UString* serializer, Visitor visit);
    /// Ends a load; one that failed is reported, and closes the library.
    bool Conclude(bool succeeded = true);
    bool Load(ListOfFragments& fragments, const ListOfPUStrings* names);
    bool UnpackImages();

    EOperation mOperation;
    KString mPath;
    /// Holds the package; null while the library is closed.
    AutoPtr<Serialization::DataDriver> mDriver;
    bool mImageLibraryLoaded = false;
};

/// The manager of the system's own library. It is its own clone, so all who ask the class factory for it share one.
class SystemFragmentManager : public Identified<SystemFragmentManager, FragmentManager, "SystemFragmentManager"> {
public:
    explicit SystemFragmentManager(const wchar_t* path) : Identified(EOperation::Read, path) {}
    /// Nothing is copied: a copy is a manager of the default library.
    SystemFragmentManager(const SystemFragmentManager&) : SystemFragmentManager(nullptr) {}
    SystemFragmentManager& operator=(const SystemFragmentManager&) { return *this; }

    AutoPtr<ARefCounted> CloneObject() const override { return const_cast<SystemFragmentManager*>(this); }
};

} // namespace QEL::Graphics
