#include <qel/serialization/drivers/IDataDriver.h>

#include <qel/platform/devices/effects/PackagedEffects.h>
#include <qel/platform/devices/system/Sys.h>
#include <qel/platform/objects/support/Prefetch.h>
#include <qel/serialization/WritingApart.h>
#include <qel/serialization/drivers/DataPackage.h>
#include <qel/serialization/drivers/MeshStreamSerializer.h>

#include <algorithm>

namespace QEL::Serialization {

IDataDriver::IDataDriver(ESerializerOperation operation, PersistentObjectManager* manager, ADrawContext* drawContext,
                         SerializerTraitCache* traits, std::wstring_view sceneName)
    : mOperation(operation),
      mSceneName(sceneName),
      mManager(manager),
      mDrawContext(drawContext),
      mTraits(traits ? AutoPtr(traits) : Make<SerializerTraitCache>()),
      mContext{.mDriver = this},
      mMeshStream(std::make_unique<MeshStreamSerializer>(*this)) {}

IDataDriver::~IDataDriver() {
    // Released in order, as before, each count fetched a few ahead: once a million objects were met, none of them is
    // in the cache any more.
    constexpr std::size_t kAhead = 16;
    for (std::size_t i = 0; i < mHeld.size(); ++i) {
        if (i + kAhead < mHeld.size()) Objects::PrefetchForWriting(mHeld[i + kAhead].Get());
        mHeld[i] = nullptr;
    }
}

bool IDataDriver::Commit() {
    // By index, since the end of a pass may ask for further serializers.
    for (std::size_t i = 0; i < mSerializers.Serializers().size(); ++i) {
        const SerializationContextStack restore(mContext);
        mSerializers.Serializers()[i]->EndPass(mContext);
    }
    mMeshStream->Commit();
    mWritten.Clear();
    mLoaded.Clear();
    mMadeFrom.clear();
    if (!mHasFailed) WarnOfLeftOut();
    mLeftOut.clear();
    return !mHasFailed;
}

namespace {

/// One warning that names each class and how many of its objects were left out of the file.
void WarnOfClasses(const std::map<std::wstring, int>& counts, std::wstring_view message, std::wstring_view file) {
    if (counts.empty()) return;

    int total = 0;
    std::wstring classes;
    for (const auto& [name, count] : counts) {
        total += count;
        classes += (classes.empty() ? L"" : L", ") + name + L" (" + std::to_wstring(count) + L')';
    }
    Sys::Warning(message, std::to_wstring(total) + L" left out of " + std::wstring(file) + L": " + classes);
}

} // namespace

void IDataDriver::WarnOfLeftOut() const {
    WarnOfClasses(mLeftOut, L"Nodes were left out of the saved scene, as no serializer saves their classes.",
                  FileName());
}

IAsset* IDataDriver::CreateSceneGraphAssetIfReqd(std::string_view name) const {
    if (!mSceneAsset) return nullptr;
    return IsReading() && !ZQPDriver() ? mSceneAsset->FindAsset(name) : &mSceneAsset->RequireAsset(name);
}

void IDataDriver::Fail(std::string_view reason) {
    if (WritingApart::GiveUpHere()) return;
    Explain(reason);
    mHasFailed = true;
}

void IDataDriver::Explain(std::string_view reason) {
    // Written again on the driver's thread, the object says why.
    if (WritingApart::GiveUpHere()) return;
    if (mReason.empty()) mReason = reason;
}

std::uint64_t IDataDriver::UnpackingLoad() {
    if (mUnpackingLoad == 0) mUnpackingLoad = PackagedEffects::NewLoad();
    return mUnpackingLoad;
}

void IDataDriver::NoteSkipped(std::string_view storedClass) {
    // The name comes from the file, and so may be of any length.
    constexpr std::size_t kLongestName = 100;
    ++mSkipped[FromUTF8(storedClass.substr(0, kLongestName))];
}

void IDataDriver::WarnOfSkipped() const {
    WarnOfClasses(mSkipped, L"Objects were left out of the loaded scene, as no serializer reads their classes.",
                  FileName());
}

bool IDataDriver::Conclude(bool succeeded) const {
    if (succeeded && !mHasFailed) {
        WarnOfSkipped();
        return true;
    }

    ReportPackageFailure(IsReading(), FileName(),
                         mReason.empty() ? "an object was refused by its serializer" : mReason);
    return false;
}

std::optional<IContainer*> IDataDriver::FindWritten(const IBaseInterface* object) const {
    IContainer* const* found = mWritten.Find(object);
    return found ? std::optional(*found) : std::nullopt;
}

void IDataDriver::NoteWritten(const IBaseInterface& object, IContainer* container) {
    NoteWritten(object, dynamic_cast<const ARefCounted*>(&object), container);
}

void IDataDriver::NoteWritten(const IBaseInterface& object, const ARefCounted* counted, IContainer* container) {
    mWritten[&object] = container;

    // One that nobody holds is a member or a local variable, and must not be released.
    if (counted && counted->RefCount() > 0) mHeld.emplace_back(counted);
}

void IDataDriver::ReserveWritten(std::size_t more) {
    mWritten.Reserve(mWritten.Size() + more);
    if (mHeld.size() + more > mHeld.capacity()) mHeld.reserve(std::max(mHeld.size() + more, 2 * mHeld.capacity()));
}

std::optional<IBaseInterface*> IDataDriver::FindLoaded(const void* key) const {
    // The object read apart is not known here yet; a link back to it is for the driver's thread to refuse.
    if (WritingApart* apart = WritingApart::OnThisThread(); apart && apart->Reads(key)) {
        if (!apart->HasBegun()) return std::nullopt;
        apart->GiveUp();
        return std::optional<IBaseInterface*>(nullptr);
    }
    IBaseInterface* const* found = mLoaded.Find(key);
    return found ? std::optional(*found) : std::nullopt;
}

const void* IDataDriver::ResourceKey(std::wstring_view id) {
    // An id as saving writes it, "0x" and the lowercase digits of an address without leading zeros, is its number in an
    // odd key, which no address of a text is; so it needs no text of its own. Any other id is interned.
    constexpr std::size_t kPrefix = 2, kMostDigits = 15;
    constexpr unsigned kHexadecimal = 16, kDecimalDigits = 10;
    const std::wstring_view digits = id.substr(std::min(id.size(), kPrefix));
    const bool isCanonical = id.starts_with(L"0x") && !digits.empty() && digits.size() <= kMostDigits &&
                             (digits[0] != L'0' || digits.size() == 1);
    if (!isCanonical) return InternedKey(id);

    std::uintptr_t number = 0;
    for (const wchar_t digit : digits) {
        const bool isDecimal = digit >= L'0' && digit <= L'9', isLetter = digit >= L'a' && digit <= L'f';
        if (!isDecimal && !isLetter) return InternedKey(id);
        number =
            number * kHexadecimal + static_cast<unsigned>(isDecimal ? digit - L'0' : digit - L'a' + kDecimalDigits);
    }
    // A key that is compared, never followed.
    return reinterpret_cast<const void*>(number << 1 | 1); // NOLINT(performance-no-int-to-ptr)
}

const void* IDataDriver::InternedKey(std::wstring_view id) {
    // Apart from the driver's thread the driver's texts are not changed.
    if (WritingApart::GiveUpHere()) return nullptr;
    return InternLocal(id);
}

const UString* IDataDriver::ClassID(std::wstring_view text) {
    constexpr std::size_t kMostKept = 32;
    if (const UString* known = KnownClassID(text)) return known;
    if (WritingApart::GiveUpHere()) return nullptr;

    const UString* id = Intern(text);
    if (mClassIDs.size() < kMostKept) mClassIDs.push_back(id);
    return id;
}

const UString* IDataDriver::ClassID(std::string_view text) {
    constexpr std::size_t kMostKept = 32;
    if (const UString* known = KnownClassID(text)) return known;
    if (WritingApart::GiveUpHere()) return nullptr;

    const UString* id = ClassID(FromUTF8(text));
    if (mStoredClassIDs.size() < kMostKept) mStoredClassIDs.emplace_back(text, id);
    return id;
}

const UString* IDataDriver::KnownClassID(std::wstring_view text) const {
    for (const UString* id : mClassIDs)
        if (id->View() == text) return id;
    return nullptr;
}

const UString* IDataDriver::KnownClassID(std::string_view text) const {
    for (const auto& [stored, id] : mStoredClassIDs)
        if (stored == text) return id;
    return nullptr;
}

void IDataDriver::NoteLoaded(const void* key, ARefCounted* object) {
    if (WritingApart* apart = WritingApart::OnThisThread()) return apart->NoteLoaded(key, object);
    if (key) mLoaded[key] = object;
    if (object) mHeld.emplace_back(object);
}

ARefCounted* IDataDriver::FindMadeFrom(const ARefCounted* source) const {
    const auto found = mMadeFrom.find(source);
    return found == mMadeFrom.end() ? nullptr : found->second.Get();
}

void IDataDriver::NoteMadeFrom(const ARefCounted* source, ARefCounted* made) {
    if (WritingApart::GiveUpHere() || !source) return;
    mMadeFrom[source] = made;
}

void IDataDriver::ReserveLoaded(std::size_t more) {
    if (WritingApart::OnThisThread()) return;
    mLoaded.Reserve(mLoaded.Size() + more);
    // Still by doubling, as many small containers may ask one after the other.
    if (mHeld.size() + more > mHeld.capacity()) mHeld.reserve(std::max(mHeld.size() + more, 2 * mHeld.capacity()));
}

bool IDataDriver::IsUnfinished(const IBaseInterface* object) const {
    const auto& unfinished = Unfinished();
    return std::ranges::find(unfinished, object) != unfinished.end();
}

std::vector<const IBaseInterface*>& IDataDriver::Unfinished() const {
    WritingApart* apart = WritingApart::OnThisThread();
    return apart ? apart->Unfinished() : mUnfinished;
}

GroupNode* IDataDriver::PopGroupNode() {
    GroupNode* top = TopGroupNode();
    if (!mGroups.empty()) mGroups.pop_back();
    return top;
}

} // namespace QEL::Serialization
