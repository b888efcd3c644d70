/*
 * Writes a fragment as an XML document and reads one back. `ToXML` emits the root's attributes,
 * then description, keywords, inputs, values and outputs, and leaves the root open. `FromXML`
 * takes the root's attributes first and then hands the children, in document order, to the virtual
 * `ReadXMLElement`. That order matters: values and aliases are matched to inputs that exist
 * already, so "properties" has to come before "values" and "outputs". Unknown names at most cause
 * a warning, while a reader that returns false ends the reading.
 */
#include <qel/platform/devices/fragments/AFragment.h>

#include <qel/platform/devices/fragments/ParameterText.h>
#include <qel/platform/devices/fragments/XMLElement.h>
#include <qel/platform/objects/strings/Format.h>
#include <qel/platform/objects/strings/Numbers.h>
#include <qel/platform/objects/support/Containers.h>
#include <qel/platform/objects/system/ObjModel.h>

#include <algorithm>
#include <array>

namespace QEL::Devices {
namespace {

// Serves both directions, so a type added here can be written and read alike.
constexpr std::pair<EFragmentType, std::string_view> kFragmentTypeNames[] = {
    {EFragmentType::Shade, "shade"},
    {EFragmentType::Graph, "graph"},
    {EFragmentType::Script, "script"},
    {EFragmentType::Procedural, "procedural"},
};

constexpr std::array kPropertyAttributes{"name", "size", "semantic", "flags", "evaluatedByOwner"};
constexpr std::array kValueAttributes{"name", "value", "size"};

/// Setting a value allocates the whole array, so a document must not be able to name any size.
constexpr int kLargestArray = 0xFFFF;

// "invalid" is not in the table: a document written with it reads back as `Invalid`, which
// `ReadXMLRoot` refuses.
std::string_view FragTypeToString(EFragmentType type) {
    for (const auto& [known, name] : kFragmentTypeNames)
        if (known == type) return name;
    return "invalid";
}

/// The whole number at the front of an attribute, or 0.
int IntAttribute(const XMLElement& element, std::string_view name) {
    const KStringA* value = element.Find(name);
    return value ? OS::wtoi(FromUTF8(*value)) : 0;
}

// The result is false so that a reader can warn and give up in one `return`.
bool Fail(std::wstring_view message) {
    ObjModel::Warning(message);
    return false;
}

// The tag stays open, for the caller to add attributes and close it. The name comes first because
// `ReadOutput` goes by position. The internal name is written, so renaming a parameter for display
// does not break the match with its value.
KStringA OpenParameter(const AParameter& parameter) {
    const bool isAlias = InterfaceCast<AliasParameter>(&parameter) != nullptr;
    const std::string_view element = isAlias ? "alias" : ParamTypeToStringA(parameter.Type());
    return '<' + KStringA(element) + XMLAttribute("name", parameter.InternalName());
}

KStringA SemanticAttribute(const AParameter& parameter) {
    const auto* owned = InterfaceCast<AFragmentParameter>(&parameter);
    return owned && owned->Semantic() ? XMLAttribute("semantic", owned->Semantic()) : "";
}

// Size and flags are left out at their defaults. `ReadInput` takes a missing size as 0 and leaves
// the flags alone when the attribute is absent.
KStringA PropertyLine(const AParameter& parameter) {
    KStringA line = OpenParameter(parameter) + SemanticAttribute(parameter);
    if (parameter.Size() > 0) line += XMLAttribute("size", ToTextA(parameter.Size()));
    if (parameter.Flags() != EParameterFlags::None)
        line += XMLAttribute("flags", ToTextA(ToUnderlying(parameter.Flags())));

    const auto* input = InterfaceCast<InParameter>(&parameter);
    if (input && input->EvaluatedByOwner()) line += XMLAttribute("evaluatedByOwner", "true");
    return line + " />";
}

/// Names may repeat, and values come in the order of their inputs: so the search starts behind the previous one.
int NextInputNamed(const AParameterSet& inputs, const UString* name, int previous) {
    // With inputs a, b, a and values a, b, a, the search starts at 0, 1 and 2 in turn and finds 0,
    // 1 and 2, so the second a gets its own value. Values in another order fall through to the
    // search over the whole set below.
    for (int index = previous + 1; index < inputs.Count(); ++index)
        if (inputs[index]->InternalName() == name) return index;
    return inputs.IndexOfInternalName(name);
}

} // namespace

EFragmentType StringToFragType(std::string_view text) {
    for (const auto& [type, name] : kFragmentTypeNames)
        if (name == text) return type;
    return EFragmentType::Invalid;
}

void AFragment::ToXML(StringBuilderA& out) const {
    AppendXMLLine(out, 0,
                  "<fragment" + XMLAttribute("uiName", mName) + XMLAttribute("name", mInternalName) +
                      XMLAttribute("type", FragTypeToString(mType)) +
                      XMLAttribute("feature_level", ToTextA(mFeatureLevel)) + '>');

    // No element is written for a null description, and `ReadXMLElement` turns an empty one back
    // into null.
    if (mDescription) AppendXMLLine(out, 1, "<description>" + XMLCData(ToUTF8(mDescription)) + "</description>");
    for (const UString* keyword : mKeywords)
        AppendXMLLine(out, 1, "<keyword" + XMLAttribute("value", keyword) + " />");

    WriteInputs(out);
    WriteOutputs(out);
}

// Declarations and values go into separate lists, both in the order of the inputs, on which
// `NextInputNamed` relies to tell inputs of one name apart.
void AFragment::WriteInputs(StringBuilderA& out) const {
    AppendXMLLine(out, 1, "<properties>");
    for (const auto& input : Inputs())
        if (Owns(*input)) AppendXMLLine(out, 2, PropertyLine(*input));
    AppendXMLLine(out, 1, "</properties>");

    AppendXMLLine(out, 1, "<values>");
    for (const auto& input : Inputs()) {
        // An input that has no text form for its value gets no line here, though it is still
        // declared above.
        const auto value = Owns(*input) ? ConvertParamValueToString(*input) : std::nullopt;
        if (value) AppendXMLLine(out, 2, OpenParameter(*input) + XMLAttribute("value", *value) + " />");
    }
    AppendXMLLine(out, 1, "</values>");
}

void AFragment::WriteOutputs(StringBuilderA& out) const {
    AppendXMLLine(out, 1, "<outputs>");
    // Semantic directly follows the name, as `ReadOutput` expects it to be the second attribute.
    for (const auto& output : Outputs())
        if (Owns(*output)) AppendXMLLine(out, 2, OpenParameter(*output) + SemanticAttribute(*output) + " />");
    AppendXMLLine(out, 1, "</outputs>");
}

bool AFragment::FromXML(const StringBuilderA& document) {
    const auto root = XMLElement::Parse(document);
    return root && ReadXMLRoot(*root);
}

bool AFragment::ReadXMLRoot(const XMLElement& root) {
    // A missing attribute keeps what the constructor set, so the checks below fail only when
    // neither the document nor the code gave a name. Names and feature level are already changed
    // if one of those checks fails.
    if (const UString* name = root.Interned("uiName")) mName = name;
    if (const UString* name = root.Interned("name")) mInternalName = name;
    if (root.Find("feature_level")) mFeatureLevel = IntAttribute(root, "feature_level");

    const KStringA* typeName = root.Find("type");
    // A missing type and an unknown one both end as `Invalid` and fail alike.
    const EFragmentType type = typeName ? StringToFragType(*typeName) : EFragmentType::Invalid;

    if (!mName) return Fail(L"The script fragment's name is not set in the XML file.");
    if (!mInternalName) return Fail(L"The script fragment's internal name is not set in the XML file.");
    if (type == EFragmentType::Invalid) return Fail(L"The script fragment type is not set in the XML file.");
    mType = type;

    // Stops at the first child that fails; the children read before it keep their effect.
    return std::ranges::all_of(root.children, [&](const XMLElement& child) { return ReadXMLElement(child); });
}

bool AFragment::ReadXMLElement(const XMLElement& element) {
    if (element.name == "properties")
        return std::ranges::all_of(element.children, [&](const XMLElement& child) { return ReadInput(child); });
    if (element.name == "outputs")
        return std::ranges::all_of(element.children, [&](const XMLElement& child) { return ReadOutput(child); });
    if (element.name == "values") return ReadValues(element);

    // A keyword is the element's first attribute, whatever that is called; one without attributes
    // is skipped. Unknown elements are passed over with a warning, and reading goes on.
    if (element.name == "description")
        mDescription = element.text.empty() ? nullptr : InternA(element.text);
    else if (element.name != "keyword")
        WarnOfUnknown("value", element.name);
    else if (!element.attributes.empty())
        AddKeyword(InternA(element.attributes[0].value));
    return true;
}

bool AFragment::ReadInput(const XMLElement& element) {
    for (const auto& attribute : element.attributes)
        if (!Contains(kPropertyAttributes, attribute.name)) WarnOfUnknown("property type", attribute.name);

    const UString* name = element.Interned("name");
    if (!name) return Fail(L"The name of the input parameter int the script fragment is not set in the XML file.");

    const int size = IntAttribute(element, "size");
    // Checked while still signed: -1 cast to unsigned would ask for 4294967295 elements. 0 and
    // 65535 both pass.
    if (size < 0 || size > kLargestArray)
        return Fail(Format(L"The size of the input parameter %s is out of range.", name));

    InParameter* input = AddInput(name, StringAToParamType(element.name), static_cast<unsigned>(size));
    input->Semantic(element.Interned("semantic"));
    // In the brief form this is false even when the document says "true".
    input->EvaluatedByOwner(XMLForm() == EXMLForm::Full && element.Interned("evaluatedByOwner") == "true"_id);
    if (const KStringA* flags = element.Find("flags")) input->Flags(StringToParamFlags(*flags));
    return true;
}

// `index` carries over from one value to the next, which is how repeated names are told apart. A
// value whose name matches no input is skipped without a warning.
bool AFragment::ReadValues(const XMLElement& values) {
    int index = -1;
    for (const XMLElement& element : values.children) {
        index = NextInputNamed(Inputs(), element.Interned("name"), index);
        AParameter* input = Inputs()[index];
        if (!input) continue;

        // The element's name is the type. A mismatch ends the reading, but values set before it
        // stay.
        if (input->Type() != StringAToParamType(element.name))
            return Fail(L"The parameter type is inconsistent in values and properties");

        if (const KStringA* value = element.Find("value")) ConvertStringToParamValue(*value, *input);
        for (const auto& attribute : element.attributes)
            if (!Contains(kValueAttributes, attribute.name)) WarnOfUnknown("value type", attribute.name);
    }
    return true;
}

// Attributes are taken by position: the first is the name, the second the semantic, whatever they
// are called. An alias refers to an input by name and is dropped without a warning if there is no
// such input yet.
bool AFragment::ReadOutput(const XMLElement& element) {
    if (element.attributes.empty())
        return Fail(L"The name of the input parameter in the script fragment is not set in the XML file.");

    const UString* name = InternA(element.attributes[0].value);
    OutParameter* output = nullptr;
    if (element.name != "alias")
        output = AddOutput(name, StringAToParamType(element.name));
    else if (InParameter* input = Input(name))
        output = AddAlias(*input);

    if (output && element.attributes.size() > 1) output->Semantic(InternA(element.attributes[1].value));
    return true;
}

void AFragment::WarnOfUnknown(std::string_view what, std::string_view name) const {
    if (XMLForm() == EXMLForm::Full)
        ObjModel::Warning(Format(L"Unknown %s %s found in script fragment %s", what, name, mName));
}

} // namespace QEL::Devices
