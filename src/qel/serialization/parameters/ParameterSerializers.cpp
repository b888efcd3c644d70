/*
 * Saves and loads single parameters and sets of them, moving a value in the form that its type
 * calls for. Most functions serve both directions: they hand the current value to the record and
 * call the setter only with what comes back. A load first reads the declaration to create the
 * parameter and then fills in its value, and a save writes the two in that same order. A set picks
 * the parameters that hold a value and have a serializer, and passes them to the record as
 * members.
 */
#include <qel/serialization/parameters/ParameterSerializers.h>

#include <qel/platform/devices/cameras/IRenderCamera.h>
#include <qel/platform/devices/device/targets/ATarget.h>
#include <qel/platform/devices/effects/EffectInstance.h>
#include <qel/platform/devices/lighting/GraphicScheme.h>
#include <qel/platform/devices/parameters/AFragmentParameter.h>
#include <qel/platform/devices/system/Sys.h>
#include <qel/platform/devices/textures/ASamplerState.h>
#include <qel/platform/devices/textures/TextureInstance.h>
#include <qel/platform/objects/worlds/IWorld.h>
#include <qel/serialization/drivers/IDataDriver.h>
#include <qel/serialization/parameters/StoredParameterValues.h>

namespace QEL::Serialization {

namespace {

namespace Stored = StoredParameterValues;
using Stored::kCount;
using Stored::kValue;
using EType = EParameterType;

/// An array of objects may be all nulls, which take no room in a package, so only a limit can bound it. It holds for
/// saving too, so that what is saved can be loaded.
constexpr unsigned kMaxObjects = Record::kMaxCount;

// What must be known before a parameter can be made. Loading and saving share this one Transfer,
// which keeps names and order the same both ways.
struct Declaration {
    void Transfer(Record& record) {
        record.Value("Name", name);
        record.Value("Type", type);
        record.Value("Size", size);
        record.Value("Flags", flags);

        const std::size_t components = AParameter::ComponentCount(type);
        if (components == 0) {
            if (size > kMaxObjects)
                record.Fail("a parameter holds more than " + std::to_string(kMaxObjects) + " objects");
            return;
        }
        // A parameter makes room for all its values at once, so a damaged size must not pass for lack of a limit. A
        // small one may lack its values, which then stay zero.
        const std::size_t declared = components * std::max(size, 1u);
        // Size 0 is a single value and counts as one element, so four components declare 4 values
        // at size 0 and 4000 at size 1000. Reading refuses the size only when that exceeds both
        // the general limit and the bytes stored.
        if (record.IsReading() && declared > std::max<std::size_t>(Record::kMaxCount, record.StoredBytes()))
            record.Refuse("Size", "is " + std::to_string(size) + ", for more values than are stored");
    }

    const UString* name = ""_id;
    EType type = EType::None;
    unsigned size = 0;
    EParameterFlags flags = EParameterFlags::None;
};

/// A setter pads an array to its size, so a stored size must be backed by stored values.
bool FillsArray(const AParameter& parameter, std::size_t components, Record& record) {
    // A single value has size 0 and so needs nothing here, while size 3 with four components needs
    // 12 values, and 8 fail the record.
    const std::size_t needed = std::size_t(parameter.Size()) * AParameter::ComponentCount(parameter.Type());
    return components >= needed || record.Fail("a parameter has fewer values than its size says");
}

// The stored forms answer false after writing and when nothing was read, so the setter runs only
// for values that came from the record.
void IntValues(AParameter& parameter, Record& record) {
    const auto current = parameter.AsIntArray();
    std::vector values(current.begin(), current.end());
    const bool isBool = parameter.Type() == EType::Bool || parameter.Type() == EType::Button;
    const bool wasRead = isBool ? Stored::Bools(record, parameter.Size(), values)
                                : Stored::Ints(record, parameter.Type(), parameter.Size(), values);
    if (wasRead && FillsArray(parameter, values.size(), record)) parameter.AsIntArray(values);
}

void FloatValues(AParameter& parameter, Record& record) {
    const auto current = parameter.AsFloatArray();
    std::vector values(current.begin(), current.end());
    const bool isMatrix = parameter.Type() == EType::Matrix || parameter.Type() == EType::ColMatrix;
    // The 1 gives a single matrix a count of 1, where the values of an effect instance use 0 for
    // the same case. A stored 0 here means that there is no matrix to read.
    const bool wasRead = isMatrix ? Stored::Matrices(record, parameter.Size(), 1, values)
                                  : Stored::Floats(record, parameter.Type(), parameter.Size(), values);
    if (wasRead && FillsArray(parameter, values.size(), record)) parameter.AsFloatArray(values);
}

// Works on a copy, and the empty result after writing tells the caller to skip its setter.
template <class Box>
std::optional<Box> Bounds(Box box, Record& record) {
    record.Value("Min", box.mMin);
    record.Value("Max", box.mMax);
    return record.IsReading() ? std::optional(box) : std::nullopt;
}

// Only an object that the record hands back replaces the current one; a null leaves the parameter
// as it is.
template <class T>
void LinkedObject(AParameter& parameter, Record& record) {
    if (const auto object = record.Link(kValue, parameter.AsObject<T>())) parameter.AsObject(object);
}

void Cameras(AParameter& parameter, Record& record) {
    if (parameter.Size() == 0) return LinkedObject<IRenderCamera>(parameter, record);

    const int count = record.Count(kCount, parameter.Size());
    // The failure also ends the loop below before its first pass, so no index past the parameter's
    // size is set.
    if (unsigned(count) > parameter.Size()) record.Fail("there are more cameras than their parameter holds");

    // A camera keeps its stored index, so a missing one leaves its slot untouched and does not
    // move the others.
    for (int i = 0; i < count && record.IsOk(); ++i)
        if (const auto camera = record.Link(Stored::ElementName(i), parameter.AsObject<IRenderCamera>(i)))
            parameter.SetObject(i, camera);
}

void EffectInstances(AParameter& parameter, Record& record) {
    const int count = record.Count(kCount, parameter.ObjectCount());
    // Counts the effects set so far, apart from the stored index, so that missing ones leave no
    // gap: with elements 0 and 2 present and 1 missing, they go to slots 0 and 1.
    unsigned loaded = 0;
    for (int i = 0; i < count && record.IsOk(); ++i)
        if (const auto effect = record.Link(Stored::ElementName(i), parameter.AsObject<EffectInstance>(i)))
            parameter.SetObject(loaded++, effect);
}

void Strings(AParameter& parameter, Record& record) {
    std::vector<const UString*> names = parameter.AsStringList();
    const int count = record.Count(kCount, names.size());
    for (int i = 0; i < count && record.IsOk(); ++i) {
        // Reading makes room for one text at a time, so the list grows only while the record stays
        // readable, whatever count it claims.
        if (record.IsReading()) names.push_back(nullptr);
        if (!record.Value(Stored::ElementName(i), names[i])) record.Fail("a text of a list is missing");
    }
    if (record.IsReading()) parameter.AsStringList(std::move(names));
}

void World(AParameter& parameter, Record& record) {
    // Without the trait, worlds are both read and written. With it, each direction has a flag of
    // its own, and a direction that is off leaves the world out.
    const auto* trait = record.Driver().GetSerializerTraitCache().Acquire<ParameterTrait>();
    const unsigned flag = record.IsReading() ? ParameterTrait::kReadWorlds : ParameterTrait::kWriteWorlds;
    if (!trait || trait->IsValidFlag(flag)) LinkedObject<IWorld>(parameter, record);
}

void Value(AParameter& parameter, Record& record) {
    switch (parameter.Type()) {
    // These two are passed over silently, while other types without a case give a warning on
    // writing.
    case EType::Struct:
    case EType::Object: return;
    case EType::Bool:
    case EType::Button:
    case EType::Int:
    case EType::Enum:
    case EType::Int2:
    case EType::Int3:
    case EType::Int4: return IntValues(parameter, record);
    case EType::Float:
    case EType::Float2:
    case EType::Float3:
    case EType::Float4:
    case EType::Color:
    case EType::ColorAlpha:
    case EType::Matrix:
    case EType::ColMatrix: return FloatValues(parameter, record);
    case EType::LongLong:
        if (const auto value = record.Field(kValue, parameter.AsLongLong())) parameter.AsLongLong(*value);
        return;
    case EType::String:
    case EType::Label:
        if (const auto text = record.Field(kValue, parameter.AsString())) parameter.AsString(*text);
        return;
    case EType::Box2:
        if (const auto box = Bounds(parameter.AsBox2(), record)) parameter.AsBox2(*box);
        return;
    case EType::Box3:
        if (const auto box = Bounds(parameter.AsBox3(), record)) parameter.AsBox3(*box);
        return;
    case EType::Texture1:
    case EType::Texture2:
    case EType::Texture3:
    case EType::TextureCube: return LinkedObject<TextureInstance>(parameter, record);
    case EType::Sampler: return LinkedObject<ASamplerState>(parameter, record);
    case EType::CountedObject: return LinkedObject<ARefCounted>(parameter, record);
    case EType::Lighting: return LinkedObject<GraphicScheme>(parameter, record);
    case EType::EffectInstance: return LinkedObject<EffectInstance>(parameter, record);
    case EType::Target: return LinkedObject<ATarget>(parameter, record);
    case EType::Camera: return Cameras(parameter, record);
    case EType::EffectInstanceArray: return EffectInstances(parameter, record);
    case EType::StringArray: return Strings(parameter, record);
    case EType::World: return World(parameter, record);
    default:
        if (record.IsWriting())
            Sys::Warning(L"Attempting to publish an unsupported parameter type.",
                         std::to_wstring(ToUnderlying(parameter.Type())));
    }
}

} // namespace

AutoPtr<ARefCounted> ParameterSerializer::NewResourceInstance(Record& record) {
    Declaration declared;
    declared.Transfer(record);
    // A refused size must stop here, since making the parameter would already allocate for it.
    if (!record.IsOk()) return nullptr;

    auto parameter = Make<AParameter>(declared.name, declared.type, declared.size);
    parameter->Flags(declared.flags);
    return parameter;
}

void ParameterSerializer::Fields(AParameter& parameter, Record& record) {
    // On loading, NewResourceInstance has already taken the declaration, and reading it again
    // would put a positional record out of step.
    if (record.IsWriting())
        Declaration{parameter.Name(), parameter.Type(), parameter.Size(), parameter.Flags()}.Transfer(record);
    Value(parameter, record);
}

void ParameterSetSerializer::Fields(AParameterSet& set, Record& record) {
    // Collected before anything is read or written: the count has to precede the members, and
    // parameters added by reading must not reach the writing loop at the end.
    std::vector<AParameter*> stored;
    for (const AutoPtr<AParameter>& parameter : set) {
        const SerializationContextStack restore(record.Context());
        // A parameter whose class has no serializer is dropped here already, so that the count
        // matches the members that follow.
        if (parameter->HasValue() && record.Driver().GetSerializerCache().GetSerializer(parameter->ClassName()))
            stored.push_back(parameter.Get());
    }

    // Only a positional record carries a count. The test below then answers yes once for each
    // counted member: for 2 it answers yes, yes and no.
    int unread = record.IsPositional() ? record.Count(kCount, stored.size()) : 0;
    if (record.IsReading()) {
        record.ReadMembers([&] { return unread-- > 0; },
                           [&](IBaseInterface& member) { set.Add(InterfaceCast<AParameter>(&member)); });
    }
    for (AParameter* parameter : stored)
        record.WriteMember(*parameter);
}

void AddParameterSerializers(SerializerFactory& factory) {
    factory.Add<ParameterSetSerializer>();
    // A prototype of its own for each kind. Every kind loads as a plain parameter with its value, so the distribution
    // kind, which the device library does not make, still reads from a store that another writer made.
    for (const UString* kind :
         {AParameter::InterfaceID(), OutParameter::InterfaceID(), InParameter::InterfaceID(),
          AFragmentParameter::InterfaceID(), "QEL.Devices.DistributionParameter"_id, AliasParameter::InterfaceID()})
        factory.AddSerializer(kind, Make<ParameterSerializer>());
}

} // namespace QEL::Serialization
