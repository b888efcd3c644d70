/*
 * Saves a fragment together with its present input values, and loads it by fetching the linked
 * fragment and laying the stored values over its inputs. NewResourceInstance follows the link
 * first; Transfer then reads the inputs and copies them across by name.
 */
#include <qel/serialization/fragments/FragmentInstanceSerializer.h>

#include <qel/platform/devices/fragments/AFragment.h>
#include <qel/platform/objects/support/ScopeGuard.h>
#include <qel/serialization/drivers/IDataDriver.h>

namespace QEL::Serialization {

namespace {

constexpr std::string_view kFragment = "Fragment";

/// For the length of the link, parameters may hold worlds if fragment instances may.
AutoPtr<AParameterSet> LinkInputs(AParameterSet& inputs, Record& record) {
    SerializerTraitCache& traits = record.Driver().GetSerializerTraitCache();
    const auto* instances = traits.Acquire<FragmentInstanceTrait>();
    const AutoPtr parameters = traits.Acquire<ParameterTrait>();
    const unsigned worlds = record.IsReading() ? ParameterTrait::kReadWorlds : ParameterTrait::kWriteWorlds;

    // Lent only when the instance trait allows worlds and the parameter trait does not yet. In a
    // nested call the flag is set already, so isLent is false there and only the outermost call
    // takes it back.
    const bool isLent = instances && parameters && instances->IsValidFlag(worlds) && !parameters->IsValidFlag(worlds);
    if (isLent) parameters->SetFlags(worlds, true);
    // Runs after the link below is done, also when that throws, so the flag does not stay set for
    // other parameters of the driver.
    const ScopeGuard takeBack([&] {
        if (isLent) parameters->SetFlags(worlds, false);
    });
    return record.Link("Inputs", &inputs);
}

void CopyValues(const AParameterSet& stored, AParameterSet& inputs) {
    for (const AutoPtr<AParameter>& value : stored)
        if (AParameter* input = inputs[value->Name()]) input->CopyValue(*value);
}

} // namespace

AutoPtr<ARefCounted> FragmentInstanceSerializer::NewResourceInstance(Record& record) {
    return record.IsPositional() ? nullptr : record.Link<AFragment>(kFragment, nullptr);
}

void FragmentInstanceSerializer::Transfer(IBaseInterface& object, Record& record) {
    AFragment* fragment = InterfaceCast<AFragment>(&object);
    if (!fragment || TextOf(fragment->Name()).empty()) {
        record.Fail("a fragment has no name");
    } else if (record.IsWriting()) {
        record.Field("Name", fragment->Name());
        LinkInputs(fragment->Inputs(), record);
        record.Link(kFragment, fragment);
    } else if (const auto stored = LinkInputs(fragment->Inputs(), record)) {
        CopyValues(*stored, fragment->Inputs());
    }
}

} // namespace QEL::Serialization
