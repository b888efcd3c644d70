#include <qel/serialization/drivers/TressilDataDriver.h>

#include <qel/platform/data/ZipPackage.h>

namespace QEL::Serialization {

namespace {

constexpr std::string_view kWorldStream = "world";
constexpr std::wstring_view kDefaultScene = L"DefaultScene";

} // namespace

TressilDataDriver::TressilDataDriver(ESerializerOperation operation, ZipPackage* archive,
                                     PersistentObjectManager* manager, ADrawContext* drawContext,
                                     SerializerTraitCache* traits, std::wstring_view sceneName)
    : Identified(operation, manager, drawContext, traits, sceneName), mFileName(archive ? archive->Path() : KString()) {
    if (!archive) Fail("there is no archive");

    if (IsReading()) {
        mReader.emplace(archive ? OpenWorld(archive->Root()) : std::string_view());
    } else {
        mWriter.emplace(mNewWorld);
        if (archive) mSceneAsset = &archive->Root().RequireAsset(kSystemAsset).RequireAsset(ToUTF8(sceneName));
    }
}

TressilDataDriver::TressilDataDriver(const BinaryWriteStream& stream)
    : Identified(ESerializerOperation::Write, nullptr, nullptr, nullptr, kDefaultScene), mWriter(stream) {}

TressilDataDriver::TressilDataDriver(const BinaryReadStream& stream)
    : Identified(ESerializerOperation::Read, nullptr, nullptr, nullptr, kDefaultScene), mReader(stream) {}

std::string_view TressilDataDriver::OpenWorld(IAsset& root) {
    const IAsset* system = root.FindAsset(kSystemAsset);
    mSceneAsset = system ? system->FindAsset(ToUTF8(SceneName())) : nullptr;
    mStoredWorld = mSceneAsset ? mSceneAsset->FindResource(kWorldStream) : nullptr;

    const std::string* bytes = mStoredWorld ? mStoredWorld->Bytes() : nullptr;
    if (bytes) return *bytes;

    Fail(mStoredWorld ? mStoredWorld->Error() : "the archive holds no scene \"" + ToUTF8(SceneName()) + '"');
    return {};
}

bool TressilDataDriver::RequireDataStore(std::string_view, IDataStore*& store) {
    store = nullptr;
    return std::exchange(mWasRequired, true);
}

bool TressilDataDriver::Commit() {
    if (!IDataDriver::Commit()) return false;

    if (mWriter && mSceneAsset) mSceneAsset->CreateResource(kWorldStream)->Rewrite() = mNewWorld;
    return true;
}

} // namespace QEL::Serialization
