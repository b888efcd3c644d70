/*
 * Turns margin rules into procedure fragments and evaluates them. The constructor makes a rule's
 * images and scalars into inputs and keeps their interned names, which serve later as the keys for
 * looking the values up. Run hands the fragment itself to the rule's function, which reads the
 * inputs back through helpers such as Sum and Max. InitializeMarginProcFragments makes a prototype
 * of each listed class and registers it under its name.
 */
#include <qel/utilities/margins/MarginFragment.h>

#include <qel/effects/NamedFactoryObjects.h>

#include <algorithm>

namespace QEL::Utilities {

namespace {

const UString* MarginName(std::wstring_view name) {
    return Intern(KString(name) + L"_TileMargin");
}

const UString* MarginName(const char* name) {
    return InternA(std::string(name) + "_TileMargin");
}

/// Owns the texts that its rule points into.
struct OwnedRule {
    std::vector<KString> names;
    MarginRule rule;
};

// Null entries are skipped, and a null table gives a rule without inputs, whose margin is (0, 0).
std::shared_ptr<const MarginRule> BypassRuleOf(const wchar_t* const* names, int count) {
    auto owned = std::make_shared<OwnedRule>();
    for (int i = 0; names && i < count; ++i)
        if (names[i]) owned->names.emplace_back(names[i]);

    owned->rule = {
        .pass = nullptr, .images = {}, .margin = [](const MarginFragment& inputs) { return inputs.MaxSourceMargin(); }};
    // The views are taken only once `names` is complete, since a growing vector may move its
    // strings and leave earlier views dangling.
    for (const KString& name : owned->names)
        owned->rule.images.push_back(name);
    // Points at the rule but shares ownership of the whole OwnedRule, so the texts live as long as
    // the rule does.
    return {owned, &owned->rule};
}

} // namespace

// The empty owner makes this a plain pointer in effect: nothing is counted or deleted.
MarginFragment::MarginFragment(const MarginRule& rule)
    : MarginFragment(std::shared_ptr<const MarginRule>(std::shared_ptr<const void>(), &rule)) {}

MarginFragment::MarginFragment(std::shared_ptr<const MarginRule> rule) : mRule(std::move(rule)) {
    if (mRule->scalarsComeFirst) AddScalarInputs();
    AddImageInputs();
    if (!mRule->scalarsComeFirst) AddScalarInputs();
    AddOutput("TileMargin"_id, EParameterType::Float2);

    if (mRule->pass) Name(MarginName(mRule->pass));
    if (mRule->copyOf) InternalName(MarginName(mRule->copyOf));
}

void MarginFragment::AddImageInputs() {
    for (const std::wstring_view image : mRule->images) {
        InParameter* const input = AddInput(mImages.emplace_back(MarginName(image)), EParameterType::Float2);
        if (!mRule->imagesStartUnset) input->AsFloat2({});
    }
}

void MarginFragment::AddScalarInputs() {
    for (const auto& [name, type, initial] : mRule->scalars) {
        InParameter* const input = AddInput(mScalars.emplace_back(InternA(name)), type);
        if (initial) input->AsFloat(*initial);
    }
}

// Run depends on this check, because ValueOf dereferences what it finds.
bool MarginFragment::HasAllParameters() const {
    const auto isThere = [this](const UString* name) { return Input(name) != nullptr; };
    return std::ranges::all_of(mImages, isThere) && std::ranges::all_of(mScalars, isThere) && Output("TileMargin"_id);
}

bool MarginFragment::IsInitialized() const {
    return !mRule->imagesStartUnset || HasAllParameters();
}

bool MarginFragment::Run(AnyPointer) {
    if (!HasAllParameters()) return false;

    EffectiveOutput(0)->AsFloat2(mRule->margin(*this));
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

// Starts from the first input, not zero, so negative margins survive: (-2, 1) and (-3, 4) give
// (-2, 4), where MaxSourceMargin gives (0, 4).
vec2f MarginFragment::Max() const {
    return mImages.empty() ? vec2f() : MaxFrom(ValueOf(mImages.front()).AsFloat2());
}

vec2f MarginFragment::MaxSourceMargin() const {
    return MaxFrom({});
}

EmptyMarginFragment::EmptyMarginFragment() : Prototype(MarginRuleOf("")) {}

BaseByPassMarginFragment::BaseByPassMarginFragment(const wchar_t* const* names, int count)
    : Prototype(BypassRuleOf(names, count)) {}

void InitializeMarginProcFragments() {
    const auto add = [](const AutoPtr<MarginFragment>& prototype) {
        AddNamedFactoryObject(prototype->Name(), prototype);
    };
#define QEL_ADD_MARGIN_FRAGMENT(Class, Base) add(Make<Class>());
    QEL_MARGIN_FRAGMENTS(QEL_ADD_MARGIN_FRAGMENT)
#undef QEL_ADD_MARGIN_FRAGMENT
}

} // namespace QEL::Utilities
