/*
 * Moves the values of an effect instance in or out as child records under "Parameters". Writing
 * walks the effect's parameters in order and marks each entry with its index; reading walks the
 * entries and finds the parameter by that index, or by the entry's name when there is none. Both
 * then meet in one slot function, which picks the stored form by the effect's own parameter and
 * not by anything in the record.
 */
#include <qel/serialization/parameters/ParameterValuesSerializer.h>

#include <qel/platform/devices/effects/EffectInstance.h>
#include <qel/platform/devices/parameters/AParameterSet.h>
#include <qel/platform/devices/system/Sys.h>
#include <qel/platform/devices/textures/ASamplerState.h>
#include <qel/platform/devices/textures/TextureInstance.h>
#include <qel/serialization/parameters/StoredParameterValues.h>

namespace QEL::Serialization {

namespace {

namespace Stored = StoredParameterValues;
using EType = EParameterType;

constexpr std::string_view kIndex = "ParamIndex";
constexpr int kNoValue = -1;

void Bools(ParameterValues& values, int index, unsigned size, Record& record) {
    // A vector<bool> packs its bits and can give no pointer to bools, so the values travel as
    // integers and go back through a plain array.
    const std::vector<bool> current = values.AsBoolArray(index);
    std::vector<int> numbers(current.begin(), current.end());
    if (!Stored::Bools(record, size, numbers)) return;

    const auto bools = std::make_unique<bool[]>(numbers.size());
    std::ranges::copy(numbers, bools.get());
    values.AsBoolArray(index, {bools.get(), numbers.size()});
}

void EffectInstances(ParameterValues& values, int index, Record& record) {
    const int count = record.Count(Stored::kCount, values.EffectInstanceCount(index));
    for (int i = 0; i < count && record.IsOk(); ++i) {
        // Reading starts from no current effect and appends what it finds, so a missing element
        // closes up and does not keep its place.
        EffectInstance* current = record.IsWriting() ? values.AsEffectInstance(index, i) : nullptr;
        if (const auto effect = record.Link(Stored::ElementName(i), current))
            values.AddEffectInstance(index, effect.Get());
    }
}

void Slot(ParameterValues& values, int index, const AParameter& parameter, Record& record) {
    const EType type = parameter.Type();
    switch (type) {
    case EType::Bool:
    case EType::Button: return Bools(values, index, parameter.Size(), record);
    case EType::Int:
    case EType::Enum:
        if (auto ints = values.AsIntArray(index); Stored::Ints(record, type, parameter.Size(), ints))
            values.AsIntArray(index, ints);
        return;
    case EType::Float:
    case EType::Float2:
    case EType::Float3:
    case EType::Float4:
    case EType::Color:
    case EType::ColorAlpha:
        if (auto floats = values.AsFloatArray(index); Stored::Floats(record, type, parameter.Size(), floats))
            values.AsFloatArray(index, floats);
        return;
    case EType::Matrix:
    case EType::ColMatrix:
        // Count 0 marks a single matrix here, and reading still looks for that one matrix.
        if (auto floats = values.AsFloatArray(index); Stored::Matrices(record, parameter.Size(), 0, floats))
            values.AsFloatArray(index, floats);
        return;
    case EType::Texture1:
    case EType::Texture2:
    case EType::Texture3:
    case EType::TextureCube:
        if (const auto texture = record.Link(Stored::kValue, values.AsTexture(index)))
            values.AsTexture(index, texture.Get());
        return;
    case EType::Sampler:
        if (const auto sampler = record.Link(Stored::kValue, values.AsSampler(index)))
            values.AsSampler(index, sampler.Get());
        return;
    case EType::EffectInstanceArray: return EffectInstances(values, index, record);
    default:
        if (record.IsWriting())
            Sys::Warning(L"Attempting to publish an unknown parameter type.", std::to_wstring(ToUnderlying(type)));
    }
}

void WriteEntries(ParameterValues& values, const AParameterSet& parameters, Record& entries) {
    for (int index = 0; index < parameters.Count(); ++index) {
        Record entry = entries.Child(ToUTF8(parameters[index]->Name()));
        // An unset parameter still gets its entry, marked -1 and without a value: with the second
        // of three unset, the indices are 0, -1 and 2. This keeps the entries of a positional
        // record in line with the parameters.
        if (entry.Exchange(kIndex, values.HasValue(index) ? index : kNoValue, kNoValue) != kNoValue)
            Slot(values, index, *parameters[index], entry);
    }
}

void ReadEntries(ParameterValues& values, const AParameterSet& parameters, Record& entries) {
    const IContainer* list = entries.Container();
    // A package has a list, which may be shorter than the parameters; a positional record has none
    // and is read once per parameter. Entries beyond the number of parameters are not read.
    const std::size_t count = std::min<std::size_t>(parameters.Count(), list ? list->Children().size() : SIZE_MAX);

    for (std::size_t i = 0; i < count; ++i) {
        Record entry = entries.Child(list ? list->Children()[i].get() : nullptr);
        const int index = entry.Has(kIndex) ? entry.Exchange(kIndex, kNoValue, kNoValue)
                                            : parameters.IndexOfName(InternA(entry.Container()->Name()));
        // An entry whose index or name leads to no parameter is skipped.
        if (const AParameter* parameter = parameters[index]) Slot(values, index, *parameter, entry);
    }
}

} // namespace

void ParameterValuesSerializer::Transfer(ParameterValues& values, const AParameterSet& parameters, Record& record) {
    // Outside a positional record, a read that finds neither entries nor a container for the
    // record itself leaves the values as they are and does not fail.
    Record entries = record.Child("Parameters");
    if (record.IsWriting())
        WriteEntries(values, parameters, entries);
    else if (entries.Container() || record.IsPositional())
        ReadEntries(values, parameters, entries);
    else if (record.Container())
        record.Fail("an effect instance has no parameter values");
}

} // namespace QEL::Serialization
