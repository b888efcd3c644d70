#include <qel/serialization/fragments/LibraryFolder.h>

#include <qel/platform/data/ZipPackage.h>
#include <qel/platform/devices/effects/PackagedEffects.h>
#include <qel/platform/devices/system/FileHandler.h>
#include <qel/platform/devices/system/Sys.h>
#include <qel/serialization/GeneralSerializer.h>
#include <qel/serialization/drivers/IDataDriver.h>

#include <openssl/evp.h>

#include <filesystem>
#include <mutex>

namespace QEL::Serialization {

namespace {

/// The name without ".", ".." and leading or repeated separators; empty when it climbs above its start. Writing this
/// form, and not the name, leaves nothing for the operating system to resolve differently.
KString Confined(std::wstring_view name) {
    if (name.find(L'\0') != name.npos) return {};

    std::vector<std::wstring_view> steps;
    for (const std::wstring_view step : Tokens(name, L"/\\")) {
        if (step == L"..") {
            if (steps.empty()) return {};
            steps.pop_back();
        } else if (step != L".") {
            steps.push_back(step);
        }
    }

    KString confined;
    for (const std::wstring_view step : steps)
        confined.append(confined.empty() ? L"" : L"/").append(step);
    return confined;
}

/// Stands for the bytes, so that places need not hold a copy of every file. The bytes themselves if there is no digest.
std::string DigestOf(std::string_view bytes) {
    std::string digest(EVP_MAX_MD_SIZE, '\0');
    unsigned int size = 0;
    if (!EVP_Digest(bytes.data(), bytes.size(), reinterpret_cast<unsigned char*>(digest.data()), &size, EVP_sha256(),
                    nullptr))
        return std::string(bytes);
    digest.resize(size);
    return digest;
}

/// Whether the file stays below the folder once the links already on its way are followed, as a write would. A link
/// in the file's own place is refused even when it leads nowhere yet, since writing would make its target. A path that
/// cannot be resolved is left to the write, which fails on it too.
bool LiesWithin(const std::filesystem::path& folder, const std::filesystem::path& file) {
    std::error_code error;
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(file, error))) return false;

    std::filesystem::path base = std::filesystem::weakly_canonical(folder, error);
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(file, error);
    if (error) return true;
    if (!base.has_filename()) base = base.parent_path();
    return std::ranges::mismatch(base, resolved).in1 == base.end();
}

} // namespace

LibraryFolder::LibraryFolder(std::wstring_view name) : mName(name), mPath(Sys::FileHandler().LibraryFolder()) {
    if (!mPath.empty()) mPath += name;
}

void LibraryFolder::Unpack(IResource& resource, std::wstring_view name, Record& record) const {
    if (mPath.empty() || !record.IsOk()) return;

    const KString confined = Confined(name);
    if (confined.empty()) return Sys::Warning(L"A file of the package would lie outside the library folder.", name);

    if (const std::string* bytes = resource.Bytes(); bytes && !Take(confined, *bytes, record)) return;

    const KString path = mPath + confined;
    if (!LiesWithin(FileHandler::NativePath(Sys::FileHandler().LibraryFolder()), FileHandler::NativePath(path)))
        return Sys::Warning(L"A file of the package would lie outside the library folder.", name);

    // The effects that a package brings may read only what it brought, and not what another package did. The bytes of
    // a place and the loads noted against them change together, whichever loads unpack at once.
    PackagedEffects::AddFolder(mPath);
    static std::mutex unpacking;
    const std::lock_guard lock(unpacking);
    const std::string* bytes = resource.Bytes();
    const bool isUnchanged = bytes && FileHandler::Read(path) == *bytes;
    // Bytes in place need no write, which could stop short (a full disk) and cut them under the loads that hold them.
    const bool isWritten =
        isUnchanged || (FileHandler::MakeFolder(SplitPath(path).folder) &&
                        GeneralSerializer::CreateBinaryFileFromResource(path, &resource) == EFileResult::Done);
    if (!isWritten) {
        // What the failed write left is no load's.
        PackagedEffects::ForgetFile(path);
        return void(record.Fail("cannot unpack " + ToUTF8(path)));
    }
    PackagedEffects::AddFile(path, record.Driver().UnpackingLoad(), isUnchanged);
}

bool LibraryFolder::Take(std::wstring_view name, std::string_view bytes, Record& record) const {
    // A name that leads outside is never unpacked.
    const KString confined = Confined(name);
    if (confined.empty()) return true;

    const KString place = KString(mName) + confined;
    const std::string digest = DigestOf(bytes);
    const auto [taken, isFree] = record.Driver().LibraryPlaces().try_emplace(place, digest);
    if (isFree || taken->second == digest) return true;

    record.Fail("two files of the package would be unpacked as " + ToUTF8(place) + ", and one would replace the other");
    return false;
}

} // namespace QEL::Serialization
