/*
 * Keeps the table of a library's named fragments, in which an entry is a link to the container
 * where the fragment itself is stored. Saving hands the fragment to the serializer of its class
 * first and then adds the link, so a failed save leaves no entry pointing nowhere. Loading follows
 * the link and lets that serializer read the fragment. The name is the key on both sides: one
 * already in the table is not saved again, and one the class factory knows is not loaded.
 */
#include <qel/serialization/fragments/FragmentLibrarySerializer.h>

#include <qel/platform/objects/system/ObjModel.h>
#include <qel/serialization/GeneralSerializer.h>
#include <qel/serialization/WritingApart.h>
#include <qel/serialization/drivers/IDataDriver.h>
#include <qel/serialization/fragments/FragmentSerializer.h>

namespace QEL::Serialization {

namespace {

/// Null on failure.
const IContainer* SaveFragment(AFragment& fragment, SerializationContext& context) {
    const SerializationContextStack restore(context);
    Serializer* serializer = context.mDriver->GetSerializerCache().GetSerializer(fragment.ClassName());
    if (!serializer) context.mDriver->Explain("the fragment " + ToUTF8(fragment.Name()) + " has no serializer");

    const bool isSaved = serializer && serializer->Serialize(&fragment, context) != ESerializerState::Failed;
    // Read before restore puts the context back. Serialize needs it back, since it adds the link
    // with the library's own mSchemaPath.
    return isSaved ? context.mCurrentContainer : nullptr;
}

} // namespace

ESerializerState FragmentLibrarySerializer::Serialize(IBaseInterface* object, IContainer* parent,
                                                      SerializationContext& context) {
    if (WritingApart::GiveUpHere()) return ESerializerState::Failed;
    AFragment* fragment = InterfaceCast<AFragment>(object);
    if (!fragment || !parent) return ESerializerState::Failed;

    const std::string name = ToUTF8(fragment->Name());
    // Set before the early return, so the caller finds the existing entry as the current
    // container.
    context.mCurrentContainer = parent->FindChild(name);
    if (context.mCurrentContainer) return ESerializerState::Done;

    const IContainer* stored = SaveFragment(*fragment, context);
    if (!stored) return ESerializerState::Failed;

    context.mCurrentContainer = parent->AddChild(EContainerKind::Link, name, context.mSchemaPath);
    context.mCurrentContainer->Target(stored->Path());
    // DeSerialize picks the serializer from the entry itself, so the entry needs the interface id
    // too.
    return GeneralSerializer::WriteInterfaceID(fragment, context.mCurrentContainer, context);
}

ESerializerState FragmentLibrarySerializer::DeSerialize(IContainer* entry, SerializationContext& context) {
    if (!entry || ObjModel::Factory().Contains(InternA(entry->Name()))) return ESerializerState::Done;

    const SerializationContextStack restore(context);
    Serializer* serializer = FragmentSerializer::For(*entry, context);
    if (IContainer* stored = serializer ? FragmentSerializer::ContainerAt(entry->Target(), context) : nullptr)
        serializer->DeSerialize(stored, context);
    return ESerializerState::Done;
}

} // namespace QEL::Serialization
