/*
 * Packs files from disk into an asset of the package and unpacks them again, for effect files and
 * for images. BeginPass gets the asset; until then lookups find nothing. Serialize stores the
 * bytes under a name that StoredFileIds assigns and, given a parent, adds a container of the same
 * name with the descriptive fields. That shared name leads a load from the container to its bytes
 * through ResourceOf. Images can also go through the static Pack and Unpack, which work within the
 * record of whatever uses the image.
 */
#include <qel/serialization/fragments/FileSerializers.h>

#include <qel/platform/data/ZipPackage.h>
#include <qel/platform/devices/system/FileHandler.h>
#include <qel/platform/devices/system/Sys.h>
#include <qel/serialization/WritingApart.h>
#include <qel/serialization/drivers/IDataDriver.h>
#include <qel/serialization/fragments/LibraryFolder.h>

namespace QEL::Serialization {

namespace {

constexpr std::string_view kID = "ID";
constexpr std::string_view kName = "Name";

/// Leaves `path` alone on failure.
ESerializerState WriteTemporary(IResource* resource, std::wstring_view extension, KString& path) {
    KString temporary = Sys::FileHandler().TemporaryPath();
    if (!resource || temporary.empty()) return ESerializerState::Failed;

    temporary += extension;
    const bool isWritten = GeneralSerializer::CreateBinaryFileFromResource(temporary, resource) == EFileResult::Done;
    if (isWritten) path = temporary;
    return DoneIf(isWritten);
}

Serializer& BeginImages(Record& user) {
    return *user.Driver().GetSerializerCache().GetSerializer(ImageFileSerializer::InterfaceID());
}

} // namespace

std::string UniformNameOf(std::wstring_view path) {
    KString name(path);
    GeneralSerializer::UniformName(name, L'_');
    return ToUTF8(name);
}

StoredFileIds::Id StoredFileIds::Of(std::wstring_view path, std::string_view name) {
    if (const auto known = mByPath.find(path); known != mByPath.end()) return {known->second, false};

    std::string id(name);
    // The suffix goes on the original name at each try: with x and x~2 taken, the loop tests x~2,
    // then x~3, and never makes x~2~3.
    for (int suffix = 2; mTaken.contains(id); ++suffix)
        id = std::string(name) + "~" + std::to_string(suffix);
    mTaken.insert(id);
    mByPath.emplace(path, id);
    return {std::move(id), true};
}

void StoredFileIds::Keep(std::wstring_view path, std::string_view id) {
    // Neither emplace replaces anything, so the first id kept for a path stays.
    mTaken.emplace(id);
    mByPath.emplace(path, id);
}

const std::string* StoredFileIds::Find(std::wstring_view path) const {
    const auto known = mByPath.find(path);
    return known == mByPath.end() ? nullptr : &known->second;
}

void PackFile(IAsset* asset, std::string_view id, std::wstring_view path, Record& record) {
    if (GeneralSerializer::CreateResourceFromBinaryFile(asset, id, id, path) != EFileResult::Done)
        record.Fail("cannot store the file " + ToUTF8(path));
}

void AFileSerializer::BeginPass(SerializationContext& context) {
    // It makes the asset of its files; only the driver's thread may.
    if (WritingApart::GiveUpHere()) return;
    Serializer::BeginPass(context);
    mFiles = context.mDriver->CreateSceneGraphAssetIfReqd(AssetName());
}

ESerializerState AFileSerializer::Serialize(IBaseInterface* object, IContainer* parent, SerializationContext& context) {
    if (WritingApart::GiveUpHere()) return ESerializerState::Failed;
    const FileDesc* file = InterfaceCast<FileDesc>(object);
    if (!file) return ESerializerState::Failed;

    const auto [name, isNew] = mStored.Of(file->mID);
    if (!isNew || (parent && parent->FindChild(name))) return ESerializerState::Done;

    Record record(context, parent);
    PackFile(mFiles, name, file->mPath, record);
    if (!parent || !record.IsOk()) return record.State();

    // The container must bear the resource's name, because ResourceOf finds the bytes by it.
    Record entry = record.Child(parent->AddChild(EContainerKind::Node, name, context.mSchemaPath));
    entry.Check(GeneralSerializer::WriteInterfaceID(file, entry.Container(), context));
    Describe(*file, entry);
    return record.State();
}

ESerializerState AFileSerializer::Resource(FileDesc* file) const {
    if (!file || !mFiles) return ESerializerState::Failed;

    return WriteTemporary(ResourceOf(file->mID).get(), SplitPath(file->mID).extension, file->mPath);
}

std::shared_ptr<IResource> AFileSerializer::ResourceOf(const IContainer* container) const {
    return container && mFiles ? mFiles->FindResource(container->Name()) : nullptr;
}

std::shared_ptr<IResource> AFileSerializer::ResourceOf(std::wstring_view id) const {
    if (!mFiles) return nullptr;
    const std::string* stored = mStored.Find(id);
    // An id that was neither written nor read here is tried under its uniform name, which is what
    // it gets when no other id has claimed that name.
    return mFiles->FindResource(stored ? *stored : UniformNameOf(id));
}

void EffectFileSerializer::Describe(const FileDesc& file, Record& record) const {
    record.Field(kID, file.mID);
}

ESerializerState EffectFileSerializer::DeSerialize(IContainer* container, SerializationContext& context) {
    FileDesc file;
    Record record(context, container);
    if (record.Check(WriteTemporary(ResourceOf(container).get(), {}, file.mPath))) record.Value(kID, file.mID);
    // Noted under the container's name, so a file stored as x~2 is found by its id, though its
    // uniform name is x.
    if (record.IsOk()) NoteRead(file.mID, *container);

    // A list never moves its elements, so the pointers given out earlier survive later loads.
    context.mCurrentObject = record.IsOk() ? &mLoaded.emplace_back(file) : nullptr;
    return record.State();
}

void ImageFileSerializer::Describe(const FileDesc& file, Record& record) const {
    record.Field(kName, file.mName);
}

ESerializerState ImageFileSerializer::DeSerialize(IContainer* container, SerializationContext& context) {
    const auto resource = ResourceOf(container);
    if (!resource) return ESerializerState::Failed;

    Record record(context, container);
    KString name = record.Exchange(kName, KString());
    // Without a stored name, the stem of a fresh temporary path stands in.
    if (name.empty()) {
        const KString temporary = Sys::FileHandler().TemporaryPath();
        name = SplitPath(temporary).stem;
    }

    LibraryFolder::Textures().Unpack(*resource, name, record);
    return record.State();
}

KString ImageFileSerializer::Pack(std::wstring_view name, std::wstring_view path, Record& user) {
    auto* images = InterfaceCast<ImageFileSerializer>(&BeginImages(user));
    FileDesc file;
    // mIds turns the path into an id, and Serialize then uses that id as the key of mStored; one
    // path packed twice gets one id and is stored once.
    file.mID = FromUTF8(images ? images->mIds.Of(path).id : UniformNameOf(path));
    file.mName = name;
    file.mPath = path;

    // Serializing the image moves the context away from the user's container; this puts it back
    // for the fields that the user still has to write.
    const SerializationContextStack restore(user.Context());
    user.Check(images ? images->Serialize(&file, user.Context()) : ESerializerState::Failed);
    // Where a load will unpack it.
    const auto stored = images && user.IsOk() ? images->ResourceOf(file.mID) : nullptr;
    if (const std::string* bytes = stored ? stored->Bytes() : nullptr)
        LibraryFolder::Textures().Take(name, *bytes, user);
    return file.mID;
}

void ImageFileSerializer::Unpack(std::wstring_view id, Record& user) {
    SerializationContext& context = user.Context();
    const SerializationContextStack restore(context);
    // Must come before the lookup, since getting the serializer makes the images' store the
    // context's root, and the id is the name of a child there.
    Serializer& images = BeginImages(user);
    if (IContainer* image = context.mRootContainer->FindChild(ToUTF8(id)))
        user.Check(images.DeSerialize(image, context));
}

} // namespace QEL::Serialization
