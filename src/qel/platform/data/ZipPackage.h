#pragma once

// A package is a tree of named assets that hold resources, kept in one zip file (docs/packages.md). Names are UTF-8 and
// may hold anything: they never become paths on disk. A package and its resources belong to one thread at a time.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace QEL::Data {

class ZipFile;

/// Bytes under an id. Those of an opened package are read from its file when first asked for.
class IResource {
public:
    static constexpr std::string_view kOctetStream = "application/octet-stream";

    IResource(std::string_view name, std::string_view mediaType) : mName(name), mMediaType(mediaType) {}

    /// What the entry of the zip file is called.
    const std::string& Name() const { return mName; }
    const std::string& MediaType() const { return mMediaType; }

    /// Null when the file is damaged here, or when memory cannot hold the bytes; `Error` then says how.
    const std::string* Bytes();
    const std::string& Error() const { return mError; }

    /// Hands the bytes over, for one who reads them once and may change them: those still in the file are read into
    /// `bytes` and stay there for a later `Bytes`, those in memory are copied. False as `Bytes` is null.
    bool TakeBytes(std::string& bytes);

    /// Empties the resource and answers its bytes, to be filled at any time before the package is saved.
    std::string& Rewrite();
    /// Empties the resource and gives it bytes in pieces, which are saved as one and joined only if they are read.
    void Rewrite(std::vector<std::string> pieces);
    /// Adds pieces after the bytes there are, moving none of those.
    void Append(std::vector<std::string> pieces);
    /// The bytes as they are kept, in one piece or more; none as `Bytes` is null.
    std::optional<std::vector<std::string_view>> Pieces();

private:
    friend class ZipPackage;

    std::string mName;
    std::string mMediaType;
    std::string mBytes;
    /// Bytes still in pieces, which then follow those of `mBytes`.
    std::vector<std::string> mPieces;
    std::string mError;
    /// Where the bytes still lie unread.
    std::shared_ptr<ZipFile> mFile;
    std::string mEntry;
};

/// A folder of a package. Its child assets live as long as it does.
class IAsset {
public:
    IAsset* FindAsset(std::string_view name) const;
    /// Finds or creates.
    IAsset& RequireAsset(std::string_view name);

    std::shared_ptr<IResource> FindResource(std::string_view id) const;
    /// An empty resource, in place of any with that id. Without a name it is called after its id.
    std::shared_ptr<IResource> CreateResource(std::string_view id, std::string_view name = {},
                                              std::string_view mediaType = IResource::kOctetStream);

private:
    friend class ZipPackage;

    std::map<std::string, std::unique_ptr<IAsset>, std::less<>> mAssets;
    std::map<std::string, std::shared_ptr<IResource>, std::less<>> mResources;
};

/// A new one is empty, and touches no file until it is saved.
class ZipPackage {
public:
    /// Null, with the reason in `error`, unless the file is a package; one in which two entries have one name is none.
    /// Any file is safe to open.
    static std::shared_ptr<ZipPackage> Open(std::wstring_view path, std::string& error);

    IAsset& Root() { return mRoot; }

    /// The file that it was last opened from or saved to; empty for none.
    const std::wstring& Path() const { return mPath; }

    /// Writes a temporary file beside `path` and renames it, so an earlier file is either intact or wholly replaced.
    bool Save(std::wstring_view path, std::string& error);

private:
    class ManifestReader;
    class ManifestWriter;

    IAsset mRoot;
    std::wstring mPath;
};

} // namespace QEL::Data
