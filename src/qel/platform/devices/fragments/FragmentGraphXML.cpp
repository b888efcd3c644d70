// Behind the common head, a graph's document holds:
//
//     <members>
//         <member name="one" prototype="appendPF" class="..." />     cloned from the class factory
//         <fragment ...> ... </fragment>                             a nested graph, in full
//     </members>
//     <wiring>
//         <input at="1:0:a" name="a" flags="0" value="A" source="0:0:out" leader="0:0:a" />
//         <output at="0:0:out" name="out" cacheable="true" />
//         <graphInput at="0:0:a" />
//         <graphOutput at="1:0:out" />
//     </wiring>
//
// "1:0:a" is, in the second of the fragments that are no graphs, the first parameter whose internal name is "a".

#include <qel/platform/devices/fragments/FragmentGraph.h>

#include <qel/platform/devices/fragments/ParameterText.h>
#include <qel/platform/devices/fragments/XMLElement.h>
#include <qel/platform/objects/strings/Format.h>
#include <qel/platform/objects/strings/Numbers.h>
#include <qel/platform/objects/system/ObjModel.h>

#include <algorithm>
#include <map>

namespace QEL::Devices {
namespace {

/// The inputs, or the outputs, of a graph's fragments, and the addresses by which its document refers to them.
template <class Parameter>
class AddressBook {
public:
    // The parameter is borrowed from its fragment, so a book must not outlive the fragments it was
    // built from.
    struct Entry {
        KStringA address;
        Parameter* parameter;
    };

    // Addresses depend on the order of the leaves and of their parameters, so reading must rebuild
    // the members in the order in which they were written. The namesakes are counted afresh for
    // each leaf: two inputs "a" in the second leaf become "1:0:a" and "1:1:a".
    AddressBook(const std::vector<AFragment*>& leaves, AParameterSet& (AFragment::*side)() const) {
        for (std::size_t leaf = 0; leaf < leaves.size(); ++leaf) {
            std::map<const UString*, int> namesakes;
            for (const auto& entry : (leaves[leaf]->*side)()) {
                const UString* name = entry->InternalName();
                if (auto* parameter = InterfaceCast<Parameter>(entry.Get()))
                    mEntries.push_back({FormatA("%d:%d:%s", leaf, namesakes[name]++, name), parameter});
            }
        }
    }

    const std::vector<Entry>& Entries() const { return mEntries; }

    /// Empty for null, and for a parameter outside the graph.
    KStringA Attribute(std::string_view name, const AParameter* parameter) const {
        const auto found = std::ranges::find(mEntries, parameter, &Entry::parameter);
        return found == mEntries.end() ? "" : XMLAttribute(name, found->address);
    }

    /// Null when the attribute is absent or names nothing.
    Parameter* Find(const XMLElement& element, std::string_view attribute) const {
        // An absent attribute and an unknown address give the same null. Where the difference
        // matters, as for leaders, the caller looks for the attribute first.
        const KStringA* address = element.Find(attribute);
        const auto found = address ? std::ranges::find(mEntries, *address, &Entry::address) : mEntries.end();
        return found == mEntries.end() ? nullptr : found->parameter;
    }

private:
    std::vector<Entry> mEntries;
};

// False is written by leaving the attribute out, which IsTrue reads back as false.
KStringA BoolAttribute(std::string_view name, bool value) {
    return value ? XMLAttribute(name, "true") : "";
}

// Only the exact text "true" counts; "True" or "1" is false.
bool IsTrue(const XMLElement& element, std::string_view attribute) {
    return element.Interned(attribute) == "true"_id;
}

// The value is left out only when the parameter has no text form. An empty string is a value and
// is written as an empty attribute.
KStringA SettingsOf(const InParameter& input) {
    const auto value = ConvertParamValueToString(input);
    return XMLAttribute("name", input.Name()) + XMLAttribute("flags", ToTextA(ToUnderlying(input.Flags()))) +
           BoolAttribute("evaluatedByOwner", input.EvaluatedByOwner()) + (value ? XMLAttribute("value", *value) : "");
}

// An absent name, flags or value leaves what the cloned member brought along, but an absent
// evaluatedByOwner sets it to false. A value that does not fit the type leaves the old one in
// place and does not fail the wiring.
void ReadSettings(const XMLElement& element, InParameter& input) {
    if (const UString* name = element.Interned("name")) input.Name(name);
    if (const KStringA* flags = element.Find("flags")) input.Flags(StringToParamFlags(*flags));
    if (const KStringA* value = element.Find("value")) ConvertStringToParamValue(*value, input);
    input.EvaluatedByOwner(IsTrue(element, "evaluatedByOwner"));
}

void ReadSettings(const XMLElement& element, OutParameter& output) {
    if (const UString* name = element.Interned("name")) output.Name(name);
    output.IsCacheable(IsTrue(element, "cacheable"));
}

template <class Parameter>
void WriteShown(StringBuilderA& out, const KStringA& element, const AParameterSet& shown,
                const AddressBook<Parameter>& book) {
    // The lines follow the order of the shown set, and reading adds them in that order. Parameters
    // that are in no leaf have no address and are passed over.
    for (const auto& parameter : shown) {
        const KStringA address = book.Attribute("at", parameter.Get());
        if (!address.empty()) AppendXMLLine(out, 2, ('<' + element).append(address).append(" />"));
    }
}

/// A package registers each member under the member's own name; otherwise only its prototype is known.
AutoPtr<AFragment> CreateMember(const XMLElement& element) {
    const UString* className = element.Interned("class");
    // The keys go from the most specific to the most general, and a class name, if given, must
    // match. If "one" is registered with another class, that candidate is dropped and "appendPF"
    // is tried next.
    for (const UString* key : {element.Interned("name"), element.Interned("prototype"), className}) {
        auto member = ObjModel::Factory().Create<AFragment>(key);
        if (member && (!className || member->ClassName() == className)) return member;
    }
    return nullptr;
}

bool Refuse(std::wstring_view message, const UString* detail) {
    ObjModel::Warning(message, TextOf(detail));
    return false;
}

} // namespace

void FragmentGraph::ToXML(StringBuilderA& out) const {
    // The base class leaves the fragment element open; the last line of this method closes it.
    AFragment::ToXML(out);
    WriteMembers(out);

    const Leaves leaves = LeavesOf(*this);
    const AddressBook<InParameter> inputs(leaves, &AFragment::Inputs);
    const AddressBook<OutParameter> outputs(leaves, &AFragment::Outputs);

    AppendXMLLine(out, 1, "<wiring>");
    for (const auto& [address, input] : inputs.Entries()) {
        // A source or leader outside these leaves has no address, so its attribute is simply
        // missing.
        const KStringA links =
            outputs.Attribute("source", input->mSource.Get()) + inputs.Attribute("leader", input->Leader());
        AppendXMLLine(out, 2, "<input" + XMLAttribute("at", address) + SettingsOf(*input) + links + " />");
    }
    for (const auto& [address, output] : outputs.Entries()) {
        const KStringA settings =
            XMLAttribute("name", output->Name()) + BoolAttribute("cacheable", output->IsCacheable());
        AppendXMLLine(out, 2, "<output" + XMLAttribute("at", address) + settings + " />");
    }
    WriteShown(out, "graphInput", Inputs(), inputs);
    WriteShown(out, "graphOutput", Outputs(), outputs);
    AppendXMLLine(out, 1, "</wiring>");

    AppendXMLLine(out, 0, "</fragment>");
}

void FragmentGraph::WriteMembers(StringBuilderA& out) const {
    AppendXMLLine(out, 1, "<members>");
    for (const auto& member : mMembers) {
        // Only a nested graph is written in full. Any other member is written as three names, and
        // its parameters' settings go into the wiring.
        if (member->ClassName() == InterfaceID()) {
            member->ToXML(out);
            continue;
        }
        AppendXMLLine(out, 2,
                      "<member" + XMLAttribute("name", member->Name()) +
                          XMLAttribute("prototype", member->InternalName()) +
                          XMLAttribute("class", member->ClassName()) + " />");
    }
    AppendXMLLine(out, 1, "</members>");
}

// The members must stand before the wiring in the document, because ReadWiring can address only
// the leaves adopted so far. Reading stops at the first member that fails.
bool FragmentGraph::ReadXMLElement(const XMLElement& element) {
    if (element.name == "members")
        return std::ranges::all_of(element.children, [&](const XMLElement& child) { return ReadMember(child); });
    return element.name == "wiring" ? ReadWiring(element) : AFragment::ReadXMLElement(element);
}

bool FragmentGraph::ReadMember(const XMLElement& element) {
    if (element.name == "fragment") {
        const auto nested = Make<FragmentGraph>();
        // The nested graph is read completely before it is adopted, so one that fails never
        // becomes a member.
        if (!nested->ReadXMLRoot(element)) return false;

        Adopt(nested);
        return true;
    }

    const UString* name = element.Interned("name");
    const auto member = CreateMember(element);
    if (!member) return Refuse(L"A member of the fragment graph is not in the class factory.", name);

    // The clone comes with its prototype's name; without a name attribute it keeps that.
    if (name) member->Name(name);
    Adopt(member);
    return true;
}

bool FragmentGraph::ReadWiring(const XMLElement& wiring) {
    // The books are built once, before any setting is read. They use internal names, so the names
    // that ReadSettings assigns do not disturb the addresses.
    const Leaves leaves = LeavesOf(*this);
    const AddressBook<InParameter> inputs(leaves, &AFragment::Inputs);
    const AddressBook<OutParameter> outputs(leaves, &AFragment::Outputs);

    // An input or output line whose address finds nothing is passed over, as is an element of
    // another name. Only a graphInput or graphOutput that cannot be added fails the wiring.
    const auto readSettings = [&](const XMLElement& element) {
        InParameter* input = inputs.Find(element, "at");
        OutParameter* output = outputs.Find(element, "at");
        if (element.name == "input" && input) ReadSettings(element, *input);
        if (element.name == "output" && output) ReadSettings(element, *output);

        if (element.name == "graphInput") return Inputs().Add(input) != nullptr;
        return element.name != "graphOutput" || Outputs().Add(output) != nullptr;
    };

    // A leader that is given must be found, and must not be the input itself or one that follows
    // it. If "0:0:a" already follows "1:0:a", a line making "0:0:a" the leader of "1:0:a" is
    // refused, since the two would follow each other.
    const auto readLeader = [&](const XMLElement& element) {
        if (!element.Find("leader")) return true;

        InParameter* input = inputs.Find(element, "at");
        InParameter* leader = inputs.Find(element, "leader");
        if (!input || !leader || leader->IsOrFollows(*input)) return false;

        input->Follow(leader);
        return true;
    };

    const auto readSource = [&](const XMLElement& element) {
        return !element.Find("source") || Connect(outputs.Find(element, "source"), inputs.Find(element, "at"));
    };

    // Values come before leaders, which would hand theirs on; connections come last, so that every loop is seen.
    for (const auto& entry : inputs.Entries())
        entry.parameter->Follow(nullptr);

    // Each pass goes over all elements before the next begins, so a line may refer to an input
    // described further down. A failure skips the remaining passes but does not undo what has been
    // applied.
    const auto& elements = wiring.children;
    const bool fits = std::ranges::all_of(elements, readSettings) && std::ranges::all_of(elements, readLeader) &&
                      std::ranges::all_of(elements, readSource);
    return fits || Refuse(L"The wiring of the fragment graph does not fit its members.", Name());
}

} // namespace QEL::Devices
