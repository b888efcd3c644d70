#include <qel/serialization/drivers/TressilDataDriver.h>

#include <qel/platform/data/ZipPackage.h>
#include <qel/serialization/WritingApart.h>

#include <charconv>
#include <utility>

namespace QEL::Serialization {

namespace {

constexpr std::string_view kWorldStream = "world";
/// Holds the number of the archive's form as text. Readers of form 1 ignore it.
constexpr std::string_view kFormatResource = "format";
constexpr std::wstring_view kDefaultScene = L"DefaultScene";
/// Small enough that the memory of a piece given back is taken again by the next, large enough that a stream of a
/// million nodes is a few dozen pieces.
constexpr std::size_t kStreamPieceSize = std::size_t(4) << 20;

} // namespace

TressilDataDriver::TressilDataDriver(ESerializerOperation operation, ZipPackage* archive,
                                     PersistentObjectManager* manager, ADrawContext* drawContext,
                                     SerializerTraitCache* traits, std::wstring_view sceneName)
    : Identified(operation, manager, drawContext, traits, sceneName), mFileName(archive ? archive->Path() : KString()) {
    if (!archive) Fail("there is no archive");

    if (IsReading()) {
        mReader.emplace(archive ? OpenWorld(archive->Root()) : std::string_view());
    } else {
        mWriter.emplace(mNewWorld, kStreamPieceSize);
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
    if (bytes) {
        ReadFormat();
        return *bytes;
    }

    Fail(mStoredWorld ? mStoredWorld->Error() : "the archive holds no scene \"" + ToUTF8(SceneName()) + '"');
    return {};
}

void TressilDataDriver::ReadFormat() {
    const std::shared_ptr<IResource> stored = mSceneAsset->FindResource(kFormatResource);
    const std::string* text = stored ? stored->Bytes() : nullptr;
    if (!text) {
        mStoredFormat = 1;
        return;
    }
    int format = 0;
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), format);
    if (error != std::errc() || end != text->data() + text->size() || format < 1)
        Fail("the archive's format \"" + text->substr(0, 16) + "\" is damaged");
    else if (format > kCurrentFormat)
        Fail("the archive has the later format " + std::to_string(format));
    mStoredFormat = format;
}

BinaryReadStream* TressilDataDriver::GetReadStream() {
    if (const WritingApart* apart = WritingApart::OnThisThread(); apart && apart->Stream()) return apart->Stream();
    return mReader ? &*mReader : nullptr;
}

bool TressilDataDriver::RequireDataStore(std::string_view, IDataStore*& store) {
    store = nullptr;
    // Asked again on the threads that read objects apart, which only read the driver.
    if (mWasRequired) return true;
    if (WritingApart::GiveUpHere()) return false;
    mWasRequired = true;
    return false;
}

bool TressilDataDriver::Commit() {
    if (!IDataDriver::Commit()) return false;

    const bool hasWritten = !mNewWorld.empty() && !(mNewWorld.size() == 1 && mNewWorld.front().empty());
    if (mWriter && mSceneAsset && (hasWritten || !mWasCommitted)) {
        // The stored stream is all that the driver wrote: what an earlier commit handed over comes first, and stays
        // where it is. A host may save several worlds through one driver, and a load reads them all.
        if (const auto earlier = mWasCommitted ? mSceneAsset->FindResource(kWorldStream) : nullptr)
            earlier->Append(std::exchange(mNewWorld, {}));
        else
            mSceneAsset->CreateResource(kWorldStream)->Rewrite(std::exchange(mNewWorld, {}));
        mSceneAsset->CreateResource(kFormatResource)->Rewrite() = std::to_string(kCurrentFormat);
        mWriter.emplace(mNewWorld, kStreamPieceSize);
        mWasCommitted = true;
    }
    return true;
}

} // namespace QEL::Serialization
