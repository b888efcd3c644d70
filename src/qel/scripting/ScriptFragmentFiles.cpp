// A script fragment as it is stored: its XML, and the files that go with it.

#include <qel/scripting/ScriptFragment.h>

#include <qel/platform/devices/fragments/XMLElement.h>
#include <qel/platform/devices/system/FileHandler.h>
#include <qel/platform/devices/system/Sys.h>
#include <qel/scripting/commands/Literals.h>
#include <qel/scripting/common/ScriptResources.h>

namespace QEL::Graphics {
namespace {

/// A string variable, which may hold the path of a file.
struct DeclareInfo {
    const UString* name;
    // Null when the command gave no value.
    const UString* value;
};

using Declarations = std::vector<DeclareInfo>;

bool ImageExists(const UString* name) {
    return !Sys::FileHandler().Find(TextOf(name), EFileKind::Image).empty();
}

/// Null for none.
const UString* EffectOf(const SScriptCommand& setEffect, const Declarations& declared) {
    const SScriptArgument& path = setEffect.args[1];
    if (!path.IsPresent()) return nullptr;

    const UString* effect = path.text;
    // There is no break, so the latest declaration wins: with "fx" declared as "a" and then as
    // "b", an effect path of "fx" gives "b". A path that matches no declaration is taken as it is
    // written.
    for (const auto& [name, value] : declared)
        if (name == path.text && !IsInputName(name)) effect = value;
    return effect;
}

/// Null for none, and for what is no file, such as a target.
const UString* ImageOf(const SScriptCommand& setTexture, const AFragment& fragment, const Declarations& declared) {
    const SScriptArgument& texture = setTexture.args[3];
    if (!texture.IsPresent()) return nullptr;
    // A file comes before any variable or input of the same name. It may be found by the plain
    // name or by the script's image path, but the answer is the text as written, since
    // ResolveImageResource does the locating.
    if (ImageExists(texture.text) || ImageExists(ScriptImagePath(&fragment, texture.text))) return texture.text;
    if (IsInputName(texture.text)) return nullptr;

    const UString* image = nullptr;
    for (const auto& [name, value] : declared) {
        if (name != setTexture.args[1].text) continue;
        // The first value without an image file ends the search; an image taken from an earlier
        // declaration is kept.
        if (!ImageExists(value)) {
            Sys::Warning(L"Could not find specified image file.", TextOf(value));
            break;
        }
        image = value;
    }
    return image;
}

} // namespace

// One pass in command order, so a declaration counts only for the commands behind it. Blocks are
// not evaluated: files from both branches of an "If" are listed, and a file that is used twice
// appears twice.
ListOfResourceFiles ScriptFragment::GetResourceFiles() const {
    ListOfResourceFiles resources;
    const auto addIfFound = [&](const AResourceFile& resource) {
        // An effect given by base name, such as "glow", is listed even when no files were found
        // for it; everything else needs at least one file.
        const bool isBaseName = resource.type == ResourceType::Effect && !HasEffectExtension(TextOf(resource.name));
        if (isBaseName || !resource.files.empty()) resources.push_back(resource);
    };

    Declarations declared;
    for (const SScriptCommand& command : mCommands) {
        if (command.name == "Declare"_id && command.args[1].text == "string"_id) {
            declared.push_back({command.args[0].text, command.args[2].text});
        } else if (command.name == "SetEffect"_id) {
            if (const UString* effect = EffectOf(command, declared)) addIfFound(ResolveEffectResource(*this, effect));
        } else if (command.name == "SetTexture"_id) {
            if (const UString* image = ImageOf(command, *this, declared))
                addIfFound(ResolveImageResource(*this, image));
        }
    }
    return resources;
}

void ScriptFragment::ToXML(StringBuilderA& out) const {
    AFragment::ToXML(out);
    mConnections.ToXML(out);

    AppendXMLLine(out, 1, R"(<implementation render="QEL" language="ScriptInterpreter" version="0.1" >)");
    AppendXMLLine(out, 2, "<scriptCommands>");
    for (const SScriptCommand& command : mCommands)
        AppendXMLLine(out, 3, command.ToXML());
    AppendXMLLine(out, 2, "</scriptCommands>");
    AppendXMLLine(out, 1, "</implementation>");

    // Nothing in this method opens this element, so the output of the base class has to.
    AppendXMLLine(out, 0, "</fragment>");
    AppendXMLLine(out, 0, "");
}

bool ScriptFragment::ReadXMLElement(const XMLElement& element) {
    if (element.name == ParameterConnections::kElementName) {
        mConnections.FromXML(element);
    } else if (element.name != "implementation") {
        return AFragment::ReadXMLElement(element);
    } else if (!element.children.empty()) {
        // Only the first child of the implementation is read, whatever its name, which matches the
        // single list that ToXML writes. Commands are added to those already there, and an element
        // that does not parse is passed over.
        for (const XMLElement& child : element.children.front().children)
            if (const auto command = SScriptCommand::FromXML(child)) mCommands.push_back(*command);
    }
    return true;
}

} // namespace QEL::Graphics
