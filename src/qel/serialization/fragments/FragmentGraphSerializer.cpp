/*
 * Stores the members of a fragment graph as fragments of their own and keeps a table of the paths
 * at which they lie. Writing fills the table in Fields; reading walks it in NewResourceInstance,
 * so the members are loaded before the graph object exists. They are not handed to the graph here:
 * their loading matters for what it leaves in the class factory.
 */
#include <qel/serialization/fragments/FragmentGraphSerializer.h>

#include <qel/platform/objects/system/ObjModel.h>
#include <qel/serialization/drivers/IDataDriver.h>

namespace QEL::Serialization {

namespace {

constexpr std::string_view kMembers = "Fragments";

void WriteMember(const AutoPtr<AFragment>& member, int index, Record& rows) {
    const auto prototype = InterfaceCast<AFragment>(ObjModel::Factory().Find(member->Name()));
    AFragment* stored = prototype ? prototype.Get() : member.Get();

    SerializationContext& context = rows.Context();
    const SerializationContextStack restore(context);
    Serializer* serializer = rows.Driver().GetSerializerCache().GetSerializer(stored->ClassName());
    // The serializer leaves the member's container in the context, so its path must be taken
    // before restore resets the context.
    if (serializer && rows.Check(serializer->Serialize(stored, context)))
        rows.Field(IndexedName(Serializer::ResourceID(stored), index), FromUTF8(context.mCurrentContainer->Path()));
}

void ReadMember(std::string_view path, Record& rows) {
    SerializationContext& context = rows.Context();
    const SerializationContextStack restore(context);
    IContainer* member = FragmentSerializer::ContainerAt(path, context);
    // A path without a container, or a class without a serializer, is passed over and does not
    // fail the record.
    if (Serializer* serializer = member ? FragmentSerializer::For(*member, context) : nullptr)
        rows.Check(serializer->DeSerialize(member, context));
}

} // namespace

void FragmentGraphSerializer::Fields(FragmentGraph& graph, Record& record) {
    if (record.IsReading()) return;

    const int count = record.Count("SubFragmentCount", graph.GetFragments().size());
    Record rows = record.Table(kMembers);
    for (int i = 0; i < count && rows.IsOk(); ++i)
        WriteMember(graph.GetFragments()[i], i, rows);
}

AutoPtr<ARefCounted> FragmentGraphSerializer::NewResourceInstance(Record& record) {
    Record rows = record.Table(kMembers);
    if (rows.Properties())
        for (const IProperty& row : rows.Properties()->Properties())
            if (rows.IsOk()) ReadMember(row.Bytes(), rows);
    return NewFragment();
}

} // namespace QEL::Serialization
