/*
 * Writes and reads one object at a time and recognises those met before, so that links back to
 * them do not start over. BeginPass must run first, as it points the context at the data store,
 * schema and streams. Serialize writes the ids and DeSerialize looks the object up or has
 * ReadNewObject make it; new objects then go through TransferNested, which runs the class's
 * Transfer. The driver's notes of written and loaded objects link one call to the next. On a
 * thread that writes apart, Serialize hands over to SerializeApart and its separate context.
 */
#include <qel/serialization/Serializer.h>

#include <qel/serialization/GeneralSerializer.h>
#include <qel/serialization/WritingApart.h>
#include <qel/serialization/drivers/IDataDriver.h>

#include <algorithm>
#include <charconv>

namespace QEL::Serialization {

namespace {

/// Bounds the recursion that a chain of links causes. Saving has the same bound, so that what is saved can be loaded.
constexpr int kMaxNesting = 500;

} // namespace

// An object at address 0x1f40 gives "0x1f40". The pointer from to_chars ends the string, as no
// terminator is written; a 64-bit address takes at most 2 + 16 = 18 of the 32 characters.
std::string Serializer::ResourceID(const IBaseInterface* object) {
    char text[32] = "0x";
    return {text, std::to_chars(text + 2, std::end(text), reinterpret_cast<std::uintptr_t>(object), 16).ptr};
}

void Serializer::BeginPass(SerializationContext& context) {
    IDataDriver& driver = *context.mDriver;
    if (!mDefinedSchemaPath && WritingApart::GiveUpHere()) return;
    // The view itself is kept, so the text behind GetSchemaPath must outlive the serializer. An
    // empty view records a failed lookup, which is then not repeated.
    if (!mDefinedSchemaPath) mDefinedSchemaPath = driver.FindSchema(GetSchemaPath()) ? GetSchemaPath() : "";

    const bool existed = driver.RequireDataStore(GetDataStoreID(), context.mDataStore);
    context.mStoreState =
        existed ? SerializationContext::EStoreState::Existed : SerializationContext::EStoreState::Made;
    context.mRootContainer = context.mDataStore ? &context.mDataStore->TopLevel() : nullptr;
    context.mSchemaPath = *mDefinedSchemaPath;
    context.mReadStream = driver.GetReadStream();
    context.mWriteStream = driver.GetWriteStream();
}

ESerializerState Serializer::Serialize(IBaseInterface* object, IContainer* parent, SerializationContext& context) {
    if (!object) return ESerializerState::Failed;

    IDataDriver& driver = *context.mDriver;
    const std::string id = ResourceID(object);
    // Null is a valid answer inside the optional: in an archive a written object has no container.
    // Only nullopt sends the object on to be written in full.
    const std::optional<IContainer*> earlier = mResourceTracking ? driver.FindWritten(object) : std::nullopt;
    if (WritingApart* apart = WritingApart::OnThisThread()) return SerializeApart(*apart, *object, parent, earlier);

    if (earlier)
        context.mCurrentContainer = *earlier;
    else if (parent)
        context.mCurrentContainer = parent->AddUniqueChild(EContainerKind::Node, id, context.mSchemaPath);

    Record record(context, context.mCurrentContainer);
    // The class id goes first and the resource id second, also for an object met before. An
    // archive has no names, and DeSerialize reads the resource id after its caller has taken the
    // class id.
    record.Check(GeneralSerializer::WriteInterfaceID(object, record.Container(), context));
    if (mResourceTracking) record.Field(GeneralSerializer::kResourceID, FromUTF8(id));
    if (earlier) return ESerializerState::AlreadyDone;

    // Noted before the fields are written, so that a link from them back to this object gets
    // AlreadyDone. Otherwise A linking B linking A would recurse up to the nesting bound.
    if (mResourceTracking) driver.NoteWritten(*object, record.Container());
    IContainer* container = record.Container();
    if (!container) return TransferNested(*object, record);

    constexpr std::size_t kMostReserved = 64;
    container->ReserveProperties(std::max(container->Properties().size(), mPropertiesWritten));
    const ESerializerState state = TransferNested(*object, record);
    // The cap keeps one large object from inflating what is reserved for the next: 200 properties
    // leave 64 here, 12 leave 12.
    mPropertiesWritten = std::min(container->Properties().size(), kMostReserved);
    return state;
}

ESerializerState Serializer::SerializeApart(WritingApart& apart, IBaseInterface& object, IContainer* parent,
                                            std::optional<IContainer*> earlier) {
    SerializationContext& context = apart.Context();
    // What an object met before is written again equals what it holds, and its container is the driver's.
    if (earlier) {
        context.mCurrentContainer = *earlier;
        return ESerializerState::AlreadyDone;
    }
    const std::string id = ResourceID(&object);
    IContainer* container =
        mResourceTracking && WritesApart() ? apart.MakeContainer(object, parent, id, context.mSchemaPath) : nullptr;
    if (!container) {
        apart.GiveUp();
        return ESerializerState::Failed;
    }
    context.mCurrentContainer = container;

    Record record(context, container);
    record.Check(GeneralSerializer::WriteInterfaceID(&object, container, context));
    // A package's texts are UTF-8, as the id is.
    container->RequireProperty(GeneralSerializer::kResourceID).Set(tValue::String, id);
    // The driver's thread notes the object when it adopts the container.
    container->ReserveProperties(mPropertiesWritten);
    return TransferNested(object, record);
}

ESerializerState Serializer::DeSerialize(IContainer* container, SerializationContext& context) {
    IDataDriver& driver = *context.mDriver;
    context.mCurrentContainer = container;
    context.mCurrentObject = nullptr;

    // In a package an object is known by its container, in an archive by its resource id.
    const void* key = mResourceTracking ? container : nullptr;
    // The id must be taken from the stream even if the object is known, since Serialize writes it
    // every time and the next value follows directly.
    if (mResourceTracking && context.mReadStream) {
        KString id;
        if (!Record(context, nullptr).Value(GeneralSerializer::kResourceID, id)) return ESerializerState::Failed;
        key = driver.ResourceKey(id);
    }

    const std::optional<IBaseInterface*> earlier = key ? driver.FindLoaded(key) : std::nullopt;
    if (!earlier) return ReadNewObject(key, container, context);

    context.mCurrentObject = *earlier;
    // A noted null means that the object is still being made or that its load failed; the link
    // fails without a second reading.
    return *earlier ? ESerializerState::AlreadyDone : ESerializerState::Failed;
}

ESerializerState Serializer::ReadNewObject(const void* key, IContainer* container, SerializationContext& context) {
    IDataDriver& driver = *context.mDriver;
    const auto note = [&](ARefCounted* object) { driver.NoteLoaded(key, object); };
    Record record(context, container);

    // Until the object exists, a link that leads back here must fail rather than start over.
    note(nullptr);
    if (const WritingApart* apart = WritingApart::OnThisThread(); apart && apart->HasGivenUp())
        return ESerializerState::Failed;
    AutoPtr<ARefCounted> object;
    // NewResourceInstance may load linked objects itself, so the bound and the context guard are
    // needed here as well as in TransferNested.
    if (driver.Nesting() < kMaxNesting) {
        const SerializationContextStack restore(context);
        const IDataDriver::NestedObject nested(driver, nullptr);
        object = NewResourceInstance(record);
    } else {
        record.Fail("objects are nested too deeply");
    }
    if (!object || !record.IsOk()) return ESerializerState::Failed;

    note(object.Get());
    // Set before the transfer, because TransferNested saves the context with this object in it and
    // puts that back, whatever nested objects leave there.
    context.mCurrentObject = object.Get();
    if (TransferNested(*object, record) == ESerializerState::Done) return ESerializerState::Done;

    // Takes the place of the half-filled object, so that later links to it fail instead of
    // receiving it.
    note(nullptr);
    context.mCurrentObject = nullptr;
    return ESerializerState::Failed;
}

ESerializerState Serializer::TransferNested(IBaseInterface& object, Record& record) {
    // At a nesting of 499 the transfer still runs, at 500 it fails. A record that failed earlier,
    // say on the class id, stops here too.
    if (record.Driver().Nesting() >= kMaxNesting) record.Fail("objects are nested too deeply");
    if (!record.IsOk()) return ESerializerState::Failed;

    const SerializationContextStack restore(record.Context());
    const IDataDriver::NestedObject nested(record.Driver(), &object);
    Transfer(object, record);
    return record.State();
}

ESerializerState Serializer::DeserializeLinkContainer(IBaseInterface*& object, IContainer* parent,
                                                      std::string_view name, SerializationContext& context) {
    IContainer* link = parent ? parent->FindChild(name) : nullptr;
    return GeneralSerializer::DeserializeLinkContainer(object, parent, link, context);
}

} // namespace QEL::Serialization
