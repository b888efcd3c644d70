/*
 * Stores references between objects as links and follows them again on loading. Saving first has
 * the target written by the serializer of its class, then records its path and ids in a link
 * container; loading resolves that container and has the same kind of serializer read it. Results
 * travel through the shared context: mCurrentContainer tells where a target was stored,
 * mCurrentObject what was read.
 */
#include <qel/serialization/GeneralSerializer.h>

#include <qel/serialization/Record.h>
#include <qel/serialization/drivers/IDataDriver.h>

namespace QEL::Serialization {

namespace {

/// In a link whose target does not lie in the store of its own serializer, such as a parameter within a set.
constexpr std::string_view kTargetStore = "DataStore";

Serializer* RequireSerializer(const UString* id, IDataDriver& driver) {
    Serializer* serializer = driver.GetSerializerCache().GetSerializer(id);
    if (!serializer) driver.Explain("the class " + PrintableClass(ToUTF8(id)) + " has no serializer");
    return serializer;
}

} // namespace

ESerializerState GeneralSerializer::SerializeLink(IContainer* parent, std::string_view name, IBaseInterface* object,
                                                  SerializationContext& context) {
    const bool isSaved = object != nullptr;
    // Written for null too, since an archive has no names to look up and its reader needs the flag
    // to know whether an object follows.
    SetProperty(parent, kObjectSaved, &isSaved, tValue::Bool, 1, context);
    if (!object) return ESerializerState::Done;

    const SerializationContextStack restore(context);
    // Taken before the serializer is looked up, so that a root changed by the lookup is noticed
    // below. The target then goes under the new root, otherwise under the link's own parent.
    const IContainer* callersRoot = context.mRootContainer;
    Serializer* serializer = RequireSerializer(object->ClassName(), *context.mDriver);
    if (!serializer) return ESerializerState::Failed;

    IContainer* home = context.mRootContainer == callersRoot ? parent : context.mRootContainer;
    // Only Failed stops here: an object that was already stored answers AlreadyDone and still gets
    // its link.
    if (serializer->Serialize(object, home, context) == ESerializerState::Failed) return ESerializerState::Failed;

    CreateLinkNode(name, parent, context.mCurrentContainer, object, context);
    return ESerializerState::Done;
}

IContainer* GeneralSerializer::CreateLinkNode(std::string_view name, IContainer* parent, const IContainer* target,
                                              const IBaseInterface* object, SerializationContext& context,
                                              const UString* id) {
    if (!parent || !target) return nullptr;

    IContainer* link = parent->AddChild(EContainerKind::Link, name);
    // When no child could be added, the one already there by that name is reused and pointed anew.
    if (!link) link = parent->FindChild(name);
    // The ids, and the store of a target in another.
    constexpr std::size_t kLinkProperties = 3;
    link->ReserveProperties(kLinkProperties);
    PointLink(*link, *target, object, context, id);
    return link;
}

void GeneralSerializer::PointLink(IContainer& link, const IContainer& target, const IBaseInterface* object,
                                  SerializationContext& context, const UString* id) {
    link.Target(target.Path());
    link.RequireProperty(kResourceID).Set(tValue::String, Serializer::ResourceID(object));
    link.RequireProperty(kInterfaceID).Set(tValue::String, ToUTF8(id ? id : object->ClassName()));
    // A path is looked up in the context's own store by default, so a target elsewhere must name
    // its store.
    if (&target.Store() != context.mDataStore)
        link.RequireProperty(kTargetStore).Set(tValue::String, target.Store().ID());
}

IContainer* GeneralSerializer::ResolveLink(IContainer& link, IContainer* parent, SerializationContext& context) {
    // Anything but a link is its own target, so callers can pass plain members too.
    if (link.Kind() != EContainerKind::Link) return &link;

    IDataStore* store = context.mDataStore;
    if (const IProperty* storeID = link.FindProperty(kTargetStore))
        context.mDriver->RequireDataStore(storeID->Bytes(), store);

    const std::string_view path = link.Target();
    IContainer* target = store ? store->Find(path) : nullptr;
    // Falls back to a sibling named like the last part of the path: "a.b.c" looks for "c". Without
    // a dot, rfind gives npos, which plus 1 wraps to 0, and the whole path is used.
    if (!target && parent) target = parent->FindChild(path.substr(path.rfind('.') + 1));
    // A target that is itself a link is refused, so chains are not followed and cannot loop.
    if (target && target->Kind() != EContainerKind::Link) return target;

    context.mDriver->Explain("the link \"" + link.Name() + "\" leads nowhere");
    return nullptr;
}

ESerializerState GeneralSerializer::DeserializeLinkContainer(IBaseInterface*& object, IContainer* parent,
                                                             IContainer* link, SerializationContext& context) {
    const SerializationContextStack restore(context);
    object = nullptr;

    Record record(context, parent);
    // An archive tells by its flag whether an object was saved, a package by the presence of the
    // link. No link is no failure: the object stays null.
    const bool isLinked = record.IsPositional() ? record.Exchange(kObjectSaved, false) : link != nullptr;
    if (!isLinked) return record.State();

    const UString* id = ReadClassID(link, context);
    if (!id) return ESerializerState::Failed;

    Serializer* serializer = RequireSerializer(id, *context.mDriver);
    if (!serializer) return ESerializerState::Failed;

    // Without a link container the target stays null, and the serializer is called with null, as
    // for streamed members.
    IContainer* target = link ? ResolveLink(*link, parent, context) : nullptr;
    if (link && !target) return ESerializerState::Failed;

    // Cleared so that an object left from an earlier read cannot pass for this link's result.
    context.mCurrentObject = nullptr;
    if (serializer->DeSerialize(target, context) == ESerializerState::Failed) return ESerializerState::Failed;

    object = context.mCurrentObject;
    return ESerializerState::Done;
}

} // namespace QEL::Serialization
