/*
 * Writes records to a file and reads them back over one of two drivers. Write and the two reading
 * methods open a package at the same path and hand it to Run, which makes the driver, runs the
 * caller's step on the record "Test", exchanges the sentinel and commits. Stored and Tamper go
 * past the drivers to the resources in the saved file.
 */
#include <support/RoundTrip.h>

#include <qel/platform/devices/system/FileHandler.h>
#include <qel/serialization/drivers/TressilDataDriver.h>

#include <filesystem>

namespace QEL::Testing {

using namespace Serialization;

namespace {

constexpr int kSentinel = 0x5e971e1;

std::shared_ptr<IResource> FindInScene(const DataPackage& package, std::string_view id) {
    if (!package.Package()) return nullptr;
    return package.Package()->Root().RequireAsset("QEL").RequireAsset(ToUTF8(RoundTrip::kScene)).FindResource(id);
}

AutoPtr<IDataDriver> NewDriver(Road road, ESerializerOperation operation, DataPackage& package, ADrawContext* context,
                               SerializerTraitCache* traits) {
    // Both drivers get the same trait cache and scene name; the archive's takes the inner package
    // instead of the DataPackage.
    if (road == Road::Package)
        return Make<DataDriver>(operation, &package, nullptr, context, traits, RoundTrip::kScene);
    return Make<TressilDataDriver>(operation, package.Package(), nullptr, context, traits, RoundTrip::kScene);
}

} // namespace

void PrintTo(Road road, std::ostream* out) {
    *out << (road == Road::Package ? "Package" : "Archive");
}

bool RoundTrip::Run(ESerializerOperation operation, DataPackage& package, Step step, bool reporting) {
    const auto driver = NewDriver(mRoad, operation, package, mContext, mTraits.Get());
    SerializationContext& context = driver->Context();
    Make<Serializer>()->BeginPass(context);

    Record root(context, context.mRootContainer);
    Record record = root.Child("Test");
    step(record);
    // A failed step ends the pass before the sentinel and the commit, and a plain Read or Write
    // just returns false.
    if (!record.IsOk() || driver->HasFailed()) return reporting ? driver->Conclude(false) : false;

    // A step that reads too little or too much leaves the record at another place, so another
    // value comes back. The mismatch fails the test but does not change the result of Run.
    EXPECT_EQ(record.Exchange("Sentinel", kSentinel), kSentinel) << "reading is out of step with writing";
    return driver->Commit();
}

bool RoundTrip::Write(Step step) {
    const auto package = DataDriver::NewPackage(Path(), EPackageOperation::Create);
    // The file is saved only after a pass that succeeded.
    return Run(ESerializerOperation::Write, *package, step) && package->Save();
}

bool RoundTrip::Read(Step step) {
    return Run(ESerializerOperation::Read, *DataDriver::NewPackage(Path(), EPackageOperation::Open), step);
}

bool RoundTrip::ReadReporting(Step step) {
    return Run(ESerializerOperation::Read, *DataDriver::NewPackage(Path(), EPackageOperation::Open), step, true);
}

bool RoundTrip::Save(IBaseInterface& object) {
    return Write([&](Record& record) { record.LinkObject("Object", &object); });
}

void RoundTrip::Keep(const KString& stem) const {
    // Without an overwrite option the copy throws when the kept file already exists; Take, in
    // contrast, replaces the file at Path().
    std::filesystem::copy_file(
        Devices::FileHandler::NativePath(Path()),
        Devices::FileHandler::NativePath(stem + (mRoad == Road::Package ? L"package.zip" : L"archive.zip")));
}

void RoundTrip::Take(const KString& stem) const {
    std::filesystem::copy_file(
        Devices::FileHandler::NativePath(stem + (mRoad == Road::Package ? L"package.zip" : L"archive.zip")),
        Devices::FileHandler::NativePath(Path()), std::filesystem::copy_options::overwrite_existing);
}

std::string RoundTrip::Stored(std::string_view id) const {
    // The package is gone after this line; the shared pointer keeps the resource alive.
    const auto resource = FindInScene(DataPackage(Path(), EPackageOperation::Open), id);
    return resource && resource->Bytes() ? *resource->Bytes() : std::string();
}

void RoundTrip::Tamper(std::string_view id, std::string_view from, std::string_view to) const {
    std::string bytes = Stored(id);
    const std::size_t at = bytes.find(from);
    // The assertion leaves only this method, so the calling test goes on with the file unchanged.
    ASSERT_NE(at, bytes.npos) << from << " is not in " << id;

    DataPackage package(Path(), EPackageOperation::Open);
    // The two texts may differ in length, as the whole resource is rewritten.
    FindInScene(package, id)->Rewrite() = bytes.replace(at, from.size(), to);
    ASSERT_TRUE(package.Save());
}

} // namespace QEL::Testing
