#pragma once

#include <qel/platform/data/ZipPackage.h>
#include <qel/platform/objects/Core.h>
#include <qel/platform/objects/strings/KString.h>

namespace QEL::Serialization {

enum class EPackageOperation : int { Create = 0, Open = 1 };

/// A package and the path of its file. Several drivers may use it, one after the other. Any file at the path stays as
/// it is until a `Save` succeeds.
class DataPackage : public ARefCounted {
public:
    /// When opening fails there is no `Package()`, and nothing is reported yet.
    DataPackage(std::wstring_view path, EPackageOperation operation);
    /// Shares a package that the host holds. It is saved where it was last opened or saved.
    explicit DataPackage(std::shared_ptr<Data::ZipPackage> package) : mPackage(std::move(package)) {}

    /// May be null; `Error` then says why.
    Data::ZipPackage* Package() const { return mPackage.get(); }
    const std::string& Error() const { return mError; }
    const KString& Path() const { return mPath.empty() && mPackage ? mPackage->Path() : mPath; }

    /// Both drop what the package held.
    bool Create();
    bool Load();

    /// Writes the file, after the driver's `Commit`. A failure is reported through `Sys::Error`.
    bool Save(std::wstring_view path);
    bool Save() { return Save(KString(Path())); }

    static bool Exist(std::wstring_view path);

private:
    std::shared_ptr<Data::ZipPackage> mPackage;
    KString mPath;
    std::string mError;
};

/// Tells `Sys::Error` that a file could not be loaded or saved.
void ReportPackageFailure(bool loading, std::wstring_view path, std::string_view reason);

} // namespace QEL::Serialization
