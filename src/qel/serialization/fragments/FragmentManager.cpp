/*
 * Opens a fragment library as a package behind a driver and runs loads and saves on it. Loads
 * share one path: Walk opens the library for reading and visits the containers of one serializer's
 * store, a visitor gathers the results, and Conclude commits and reports. mDriver is kept between
 * loads and dropped on a failure, on a save, or when the path or operation changes; the next Open
 * then builds a new one. Conclude needs a driver, so it must follow a Walk.
 */
#include <qel/serialization/fragments/FragmentManager.h>

#include <qel/platform/devices/system/FileHandler.h>
#include <qel/platform/devices/system/Sys.h>
#include <qel/platform/objects/support/Containers.h>
#include <qel/serialization/drivers/DataDriver.h>
#include <qel/serialization/fragments/FileSerializers.h>
#include <qel/serialization/fragments/FragmentLibrarySerializer.h>
#include <qel/serialization/fragments/LibraryFolder.h>

#include <algorithm>

namespace QEL::Graphics {

using namespace Serialization;

namespace {

constexpr std::wstring_view kScene = L"DefaultScene";

} // namespace

FragmentManager::FragmentManager(EOperation operation, const wchar_t* path)
    : mOperation(operation), mPath(path ? path : L"") {}

// Defined here because the header only declares DataDriver, and releasing mDriver needs the whole
// class.
FragmentManager::~FragmentManager() = default;

void FragmentManager::FilePath(const wchar_t* path) {
    const KString next = path ? path : L"";
    if (std::exchange(mPath, next) != next) mDriver = nullptr;
}

void FragmentManager::InvalidateDataDriver() {
    if (mDriver) return;
    if (mPath.empty()) mPath = Sys::FileHandler().FragmentLibraryPath();

    const bool isWriting = mOperation == EOperation::Write;
    // A writer starts from an empty package even if the file exists, so a save replaces the
    // library and does not add to it.
    const bool startsEmpty = isWriting || !DataPackage::Exist(mPath);
    const auto package =
        DataDriver::NewPackage(mPath, startsEmpty ? EPackageOperation::Create : EPackageOperation::Open);
    mDriver =
        Make<DataDriver>(isWriting ? ESerializerOperation::Write : ESerializerOperation::Read, package.Get(), kScene);
}

void FragmentManager::Open(EOperation operation) {
    // A driver is made for one operation, so a change of operation needs a new one.
    if (std::exchange(mOperation, operation) != operation) mDriver = nullptr;
    InvalidateDataDriver();
}

void FragmentManager::Walk(const UString* serializer, Visitor visit) {
    Open(EOperation::Read);
    SerializationContext& context = mDriver->Context();
    // Called also for its effect on the context: it makes that serializer's store the root whose
    // children are walked below.
    if (!mDriver->GetSerializerCache().GetSerializer(serializer)) mDriver->Fail("a serializer is missing");
    if (mDriver->HasFailed()) return;

    for (const auto& container : context.mRootContainer->Children()) {
        const SerializationContextStack restore(context);
        visit(*container, context);
    }
}

bool FragmentManager::Conclude(bool succeeded) {
    // Commit stands first so that it runs even when the load has failed.
    if (mDriver->Conclude(mDriver->Commit() && succeeded)) return true;

    mDriver = nullptr;
    return false;
}

bool FragmentManager::LoadMainTable(ListOfPUStrings& names) {
    Walk(FragmentLibrarySerializer::InterfaceID(),
         [&](IContainer& entry, SerializationContext&) { names.push_back(InternA(entry.Name())); });
    return Conclude();
}

void FragmentManager::LoadMainTable(ListOfFragmentInfo& infos) {
    ListOfPUStrings names;
    if (LoadMainTable(names)) LoadFragmentInfo(&names, infos);
}

bool FragmentManager::LoadSecondaryTable(ListOfPUStrings& names) {
    Walk(AFragment::InterfaceID(), [&](IContainer& container, SerializationContext& context) {
        names.push_back(FragmentSerializer::InfoOf(container, context).mName);
    });
    return Conclude();
}

void FragmentManager::LoadFragmentInfo(const ListOfPUStrings* names, ListOfFragmentInfo& infos) {
    Walk(AFragment::InterfaceID(), [&](IContainer& container, SerializationContext& context) {
        FragmentInfo info = FragmentSerializer::InfoOf(container, context);
        // Null means no filter, whereas an empty list lets nothing through.
        if (!names || Contains(*names, info.mName)) infos.push_back(std::move(info));
    });
    Conclude();
}

bool FragmentManager::Load(ListOfFragments& fragments, const ListOfPUStrings* names) {
    bool succeeded = true;
    Walk(AFragment::InterfaceID(), [&](IContainer& container, SerializationContext& context) {
        if (names && !Contains(*names, InternA(container.Name()))) return;

        Serializer* serializer = FragmentSerializer::For(container, context);
        if (!serializer) return;

        const bool isLoaded = serializer->DeSerialize(&container, context) != ESerializerState::Failed;
        // mCurrentObject must be taken here, before Walk restores the context. The walk goes on
        // after a failure, so the other fragments still get their turn.
        fragments.push_back(isLoaded ? InterfaceCast<AFragment>(context.mCurrentObject) : nullptr);
        succeeded = succeeded && isLoaded;
    });
    // UnpackImages stands first so that it runs even when a fragment has failed.
    return Conclude(UnpackImages() && succeeded);
}

AutoPtr<AFragment> FragmentManager::LoadFragment(const UString* name) {
    ListOfFragments fragments;
    LoadFragments(fragments, {name});
    return fragments.empty() ? nullptr : fragments.front();
}

bool FragmentManager::UnpackImages() {
    // Set before the walk, so a failed attempt is not repeated either.
    if (std::exchange(mImageLibraryLoaded, true)) return true;

    bool succeeded = true;
    Walk(ImageFileSerializer::InterfaceID(), [&](IContainer& image, SerializationContext& context) {
        Record record(context, &image);
        ImageFileSerializer::Unpack(FromUTF8(image.Name()), record);
        succeeded = succeeded && record.IsOk();
    });
    Sys::FileHandler().AddSearchPath(LibraryFolder::Textures().Path());
    return succeeded;
}

void FragmentManager::LoadImageLibrary() {
    // Without this test a second call would skip the walk and could reach Conclude with mDriver
    // null, for instance after a save.
    if (!mImageLibraryLoaded) Conclude(UnpackImages());
}

bool FragmentManager::SaveFragments(const ListOfRawFragments& fragments) {
    // However the save ends, it leaves the library closed.
    Open(EOperation::Write);
    const AutoPtr<DataDriver> driver = std::exchange(mDriver, nullptr);

    const bool areSaved = std::ranges::all_of(fragments, [&](AFragment* fragment) {
        if (!fragment) return true;

        Serializer* library = driver->GetSerializerCache().GetSerializer(FragmentLibrarySerializer::InterfaceID());
        return library && library->Serialize(fragment, driver->Context()) != ESerializerState::Failed;
    });
    // Unlike a load, a save commits only when all fragments were stored; all_of stops at the first
    // that was not. Save comes last, so a failure in an earlier step leaves the package unsaved.
    return driver->Conclude(areSaved && driver->Commit()) && driver->Package()->Save();
}

bool FragmentManager::SaveFragments(const ListOfFragments& fragments) {
    ListOfRawFragments raw;
    for (const AutoPtr<AFragment>& fragment : fragments)
        raw.push_back(fragment.Get());
    return SaveFragments(raw);
}

} // namespace QEL::Graphics
