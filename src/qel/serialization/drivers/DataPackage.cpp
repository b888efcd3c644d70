/*
 * Creates, opens and saves the zip package behind a shared pointer, keeping the reason of a failed
 * open or save in mError for the caller or the report.
 */
#include <qel/serialization/drivers/DataPackage.h>

#include <qel/platform/devices/system/FileHandler.h>
#include <qel/platform/devices/system/Sys.h>

namespace QEL::Serialization {

DataPackage::DataPackage(std::wstring_view path, EPackageOperation operation) : mPath(path) {
    if (operation == EPackageOperation::Create) Create();
    if (operation == EPackageOperation::Open) Load();
}

bool DataPackage::Create() {
    mError.clear();
    mPackage = std::make_shared<Data::ZipPackage>();
    return true;
}

bool DataPackage::Load() {
    mError.clear();
    // Path() may refer into the package held so far, which is released only once Open has
    // returned.
    mPackage = Data::ZipPackage::Open(Path(), mError);
    return mPackage != nullptr;
}

bool DataPackage::Save(std::wstring_view path) {
    // Without a package, the reason reported is the one that a failed Load left in mError.
    if (mPackage && mPackage->Save(path, mError)) return true;

    ReportPackageFailure(false, path, mError);
    return false;
}

bool DataPackage::Exist(std::wstring_view path) {
    return Devices::FileHandler::Exists(path);
}

void ReportPackageFailure(bool loading, std::wstring_view path, std::string_view reason) {
    Devices::Sys::Error(loading ? L"Cannot load the package." : L"Cannot save the package.",
                        KString(path) + L": " + FromUTF8(reason));
}

} // namespace QEL::Serialization
