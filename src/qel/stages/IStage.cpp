/*
 * Gives stages named access to their arguments and properties, lets them share parameter objects,
 * and prints them for diagnosis. Reading a name that a stage lacks gives one common unset value
 * and writing to it does nothing, so callers need not test whether a parameter was declared.
 * `Attach` handles the two sets one after the other through the virtual `AttachParameters`, which
 * a parent stage extends to its children.
 */
#include <qel/stages/IStage.h>

#include <qel/platform/devices/device/AVirtualDevice.h>
#include <qel/platform/devices/system/Sys.h>
#include <qel/platform/objects/support/Containers.h>

#include <cstdio>

namespace QEL::Graphics {

namespace {

using Parameters::Stages::StageName;

constexpr std::size_t kIndentWidth = 4;
constexpr std::size_t kMaxLineLength = 1000;
constexpr std::wstring_view kListEntry = L"    ";

} // namespace

const ParameterValue& IStage::Unset() {
    // Made at the first call and kept until the program ends, so the references that the lookups
    // return to it stay valid.
    static const ParameterValue kAbsent;
    return kAbsent;
}

// The default device may be null as well, which is why `CheckDevice` comes before any use of the
// device in initialisation.
IStage::IStage(AVirtualDevice* device) : mDevice(device ? device : Sys::DefaultDevice()) {}

IStage::~IStage() = default;

bool IStage::CheckDevice() const {
    if (!mDevice) Sys::Error(L"A stage needs a device, and none has been made.");
    return mDevice != nullptr;
}

const ParameterValue& IStage::Argument(const UString* name) const {
    const AParameter* argument = Arguments()[name];
    return argument ? argument->Value() : Unset();
}

const ParameterValue& IStage::Property(const UString* name) const {
    const AParameter* property = Properties()[name];
    return property ? property->Value() : Unset();
}

void IStage::SetArgument(const UString* name, AnyPointer object) {
    if (AParameter* argument = Arguments()[name]) argument->AsObject(object);
}

void IStage::SetNumber(const UString* name, int number) {
    if (AParameter* argument = Arguments()[name]) argument->AsInt(number);
}

void IStage::SetProperty(const UString* name, AnyPointer object) {
    if (AParameter* property = Properties()[name]) property->AsObject(object);
}

// An existing name is overwritten, so when several classes of a hierarchy set one in turn, the
// last call wins.
void IStage::SetStageName(const wchar_t* name) {
    if (AParameter* property = Properties()[StageName()])
        property->AsString(name);
    else
        Properties().Declare(StageName(), name);
}

void IStage::Attach(const AParameterSet* arguments, const ListOfPUStrings* argumentExclusions,
                    const AParameterSet* properties, const ListOfPUStrings* propertyExclusions) {
    AttachParameters(true, arguments, argumentExclusions);
    AttachParameters(false, properties, propertyExclusions);
}

void IStage::AttachParameters(bool toArguments, const AParameterSet* source, const ListOfPUStrings* exclusions) {
    AParameterSet& target = ParameterSet(toArguments);
    // Attaching a set to itself is turned away, because the loop below would change the set that
    // it is walking through.
    if (!source || source == &target) return;

    for (const AutoPtr<AParameter>& parameter : *source) {
        if (exclusions && Contains(*exclusions, parameter->Name())) continue;
        // Only names that the target already has are exchanged. With A and B in the source and B
        // and C in the target, the target ends up with the source's B and its own C. From then on
        // both sets hold the same B, so a value set through one is seen through the other.
        if (target.Remove(parameter->Name())) target.Add(parameter);
    }
}

void IStage::Dump(bool, int indent) const {
    const ParameterValue& name = Property(StageName());
    // The type is checked because a stage without a name gives the unset value, which holds no
    // string.
    const bool isNamed = name.Type() == EParameterType::String;
    PrintLine(indent, L"Stage ", (isNamed ? name.AsString() : L"(unnamed)") + L":");

    PrintLine(indent, L"  Arguments:");
    for (const AutoPtr<AParameter>& argument : Arguments())
        PrintLine(indent, kListEntry, TextOf(argument->Name()));

    PrintLine(indent, L"  Properties:");
    for (const AutoPtr<AParameter>& property : Properties())
        if (property->Name() != StageName()) PrintLine(indent, kListEntry, TextOf(property->Name()));

    if (const AParameter* agents = Arguments()[StandardNames::ListOfAgentStrings()]) {
        PrintLine(indent, L"  Current Agent Pipeline:");
        for (const UString* agent : agents->AsStringList())
            PrintLine(indent, kListEntry, TextOf(agent));
    }
}

void IStage::PrintLine(int indent, std::wstring_view lead, std::wstring_view text) {
    // A negative indent is raised to 0 before the conversion, which would otherwise turn it into a
    // huge unsigned number. An indent of 3 gives 12 spaces, and from 250 on the width stays at the
    // limit of 1000.
    KString line(std::min(kIndentWidth * static_cast<std::size_t>(std::max(indent, 0)), kMaxLineLength), L' ');
    line.append(lead).append(text);

    // Narrow text, as wide output would fix the orientation of the host's stream.
    std::puts(ToUTF8(line.substr(0, kMaxLineLength - 1)).c_str());
}

} // namespace QEL::Graphics
