/*
 * Keeps the effect links and renderer links of a fragment in two lists and carries them to and
 * from XML. Reading goes through the same two add methods as scripts do, so entries from both
 * sources end up alike.
 */
#include <qel/scripting/common/ParameterConnections.h>

#include <qel/platform/devices/fragments/XMLElement.h>

namespace QEL::Graphics {
namespace {

void Write(StringBuilderA& out, std::string_view kind, const std::vector<ParameterConnection>& connections) {
    // The order name, target, parameter is part of the format: `FromXML` finds the values by
    // position.
    for (const auto& [name, parameter, target] : connections) {
        AppendXMLLine(out, 2,
                      "<parameter" + XMLAttribute("name", name) + XMLAttribute(kind, target) +
                          XMLAttribute("parameter", parameter) + " />");
    }
}

} // namespace

void ParameterConnections::AddEffect(const UString* name, const UString* parameter, const UString* effect) {
    // The fallback is settled here, so a stored `parameter` is null only if `name` is null too.
    effects.push_back({name, parameter ? parameter : name, effect});
}

void ParameterConnections::AddRenderer(const UString* name, const UString* parameter, const UString* renderer) {
    renderers.push_back({name, parameter ? parameter : name, renderer});
}

void ParameterConnections::ToXML(StringBuilderA& out) const {
    AppendXMLLine(out, 1, "<parametershare>");
    Write(out, "effect", effects);
    Write(out, "renderer", renderers);
    AppendXMLLine(out, 1, "</parametershare>");
}

void ParameterConnections::FromXML(const XMLElement& element) {
    for (const XMLElement& child : element.children) {
        // The attributes count by position.
        if (child.attributes.size() < 3) continue;
        const UString* name = InternA(child.attributes[0].value);
        const auto& [kind, target] = child.attributes[1];
        const UString* parameter = InternA(child.attributes[2].value);

        // The name of the second attribute picks the list; a child with another name there adds
        // nothing. Existing entries stay, so reading the same element twice doubles them.
        if (kind == "effect") AddEffect(name, parameter, InternA(target));
        if (kind == "renderer") AddRenderer(name, parameter, InternA(target));
    }
}

} // namespace QEL::Graphics
