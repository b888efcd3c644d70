/*
 * Names a parameter and gives it a first value; the typed constructors fix the type by delegating,
 * then store through the same accessors as later sets.
 */
#include <qel/platform/devices/parameters/AParameter.h>

#include <qel/platform/objects/support/Containers.h>

namespace QEL::Devices {

AParameter::AParameter(const UString* name, EType type, unsigned size) : ParameterValue(type, size), mName(name) {}

void AParameter::Name(const UString* name) {
    mName.value = name;
    // Counted even when the name is unchanged, which costs remembered lookups one more search.
    sRenameCount.fetch_add(1, std::memory_order_relaxed);
}

AParameter::AParameter(const UString* name, bool value) : AParameter(name, EType::Bool) {
    AsBool(value);
}

AParameter::AParameter(const UString* name, int value) : AParameter(name, EType::Int) {
    AsInt(value);
}

AParameter::AParameter(const UString* name, float value) : AParameter(name, EType::Float) {
    AsFloat(value);
}

AParameter::AParameter(const UString* name, const vec4f& value) : AParameter(name, EType::Float4) {
    AsFloat4(value);
}

AParameter::AParameter(const UString* name, const wchar_t* value) : AParameter(name, EType::String) {
    // Null text stores nothing, whereas empty text is stored and counts as a value.
    if (value) AsString(value);
}

void AParameter::AddKeyword(const UString* keyword) {
    // Null and keywords already held are ignored.
    if (keyword && !ContainsKeyword(keyword)) mKeywords.push_back(keyword);
}

bool AParameter::ContainsKeyword(const UString* keyword) const {
    return Contains(mKeywords, keyword);
}

} // namespace QEL::Devices
