#include <qel/utilities/margins/MarginFragment.h>

#include <qel/effects/NamedFactoryObjects.h>

#include <algorithm>

namespace QEL::Utilities {

namespace {

const UString* MarginName(const char* name) {
    return InternA(std::string(name) + "_TileMargin");
}

} // namespace

MarginFragment::MarginFragment(const MarginRule& rule)
    : mRule(rule), mClassName(InternA(rule.className ? rule.className : std::string(rule.pass) + "MarginFragment")) {
    if (rule.scalarsComeFirst) AddScalarInputs();
    AddImageInputs();
    if (!rule.scalarsComeFirst) AddScalarInputs();
    AddOutput("TileMargin"_id, EParameterType::Float2);

    Name(MarginName(rule.pass));
    if (rule.copyOf) InternalName(MarginName(rule.copyOf));
}

void MarginFragment::AddImageInputs() {
    for (const char* image : mRule.images) {
        InParameter* const input = AddInput(mImages.emplace_back(MarginName(image)), EParameterType::Float2);
        if (!mRule.imagesStartUnset) input->AsFloat2({});
    }
}

void MarginFragment::AddScalarInputs() {
    for (const auto& [name, type, initial] : mRule.scalars) {
        InParameter* const input = AddInput(mScalars.emplace_back(InternA(name)), type);
        if (initial) input->AsFloat(*initial);
    }
}

bool MarginFragment::IsInitialized() const {
    const auto isThere = [this](const UString* name) { return Input(name) != nullptr; };
    return std::ranges::all_of(mImages, isThere) && std::ranges::all_of(mScalars, isThere) && Output("TileMargin"_id);
}

bool MarginFragment::Run(AnyPointer) {
    if (!IsInitialized()) return false;

    EffectiveOutput(0)->AsFloat2(mRule.margin(*this));
    return true;
}

vec2f MarginFragment::Sum() const {
    vec2f sum;
    for (const UString* image : mImages)
        sum += ValueOf(image).AsFloat2();
    return sum;
}

vec2f MarginFragment::MaxFrom(vec2f margin) const {
    for (const UString* image : mImages)
        margin = QEL::Max(margin, ValueOf(image).AsFloat2());
    return margin;
}

vec2f MarginFragment::Max() const {
    return MaxFrom(ValueOf(mImages.front()).AsFloat2());
}

vec2f MarginFragment::MaxSourceMargin() const {
    return MaxFrom({});
}

void InitializeMarginProcFragments() {
    for (const MarginRule& rule : MarginRules()) {
        const auto prototype = Make<MarginFragment>(rule);
        AddNamedFactoryObject(prototype->Name(), prototype);
    }
}

} // namespace QEL::Utilities
