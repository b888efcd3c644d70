/*
 * Stores a fragment's script as XML, reads it back, and hands the fragment to the interpreter to
 * be run. The script travels in a CDATA section that opens with one added line end, which reading
 * takes off again, so saving and loading do not make it grow. The resources that a script names
 * are kept as type and name, and are resolved to files when they are asked for.
 */
#include <qel/scripting/lua/LuaFragment.h>

#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/fragments/XMLElement.h>
#include <qel/platform/objects/system/ObjModel.h>
#include <qel/scripting/common/ScriptResources.h>
#include <qel/scripting/common/StandardParameters.h>
#include <qel/scripting/lua/LuaInterpreter.h>

namespace QEL::Graphics {

namespace {

/// The script starts on the line after the one that opens its CDATA section.
KStringA WithoutFirstLineEnd(std::string_view text) {
    // Takes off one line end, be it "\r\n", "\n" or "\r", and no more: "\n\nx" becomes "\nx", so
    // blank lines that belong to the script survive.
    if (text.starts_with('\r')) text.remove_prefix(1);
    if (text.starts_with('\n')) text.remove_prefix(1);
    return KStringA(text);
}

} // namespace

void AScriptFragment::AddStdTargetParameters() {
    AddTargetParameters(*this);
}

void AScriptFragment::AddStdPipelineParameters() {
    AddSceneParameters(*this);
}

ListOfResourceFiles AScriptFragment::GetResourceFiles() const {
    ListOfResourceFiles resources = mResources;
    for (AResourceFile& resource : resources) {
        if (resource.type == ResourceType::Image)
            resource = ResolveImageResource(*this, resource.name);
        else if (resource.type == ResourceType::Effect)
            resource = ResolveEffectResource(*this, resource.name);
        else
            ObjModel::Error(L"Resource type is not supported.");
    }
    return resources;
}

LuaFragment::LuaFragment(const LuaFragment& source) : Prototype(source) {
    mConnections = {};
}

bool LuaFragment::Run(AnyPointer context) {
    auto* const interpreter = context.As<LuaInterpreter>();
    if (!interpreter) {
        ObjModel::Error(L"Invalid argument.");
        return false;
    }
    const ADrawContext* const drawContext = interpreter->DrawContext();
    // A missing draw context does not count as aborted, so the script still runs without one.
    return !(drawContext && drawContext->IsAborted()) && interpreter->Run(*this);
}

void LuaFragment::ToXML(StringBuilderA& out) const {
    AFragment::ToXML(out);
    mConnections.ToXML(out);
    AppendXMLLine(out, 1, R"(<implementation render="QEL" language="Lua" version="Lua 5.1" >)");
    AppendXMLLine(out, 2, "<script>");
    AppendXMLLine(out, 0, "");
    AppendXMLLine(out, 0, XMLCData(KStringA(kXMLLineEnd) + Script()));
    AppendXMLLine(out, 3, "</script>");
    AppendXMLLine(out, 1, "</implementation>");
    AppendXMLLine(out, 0, "</fragment>");
    AppendXMLLine(out, 0, "");
}

// The script is the text of the first child of "implementation". If that is missing or empty, the
// element still counts as read and the present script stays. Elements not known here go to the
// base class.
bool LuaFragment::ReadXMLElement(const XMLElement& element) {
    if (element.name == ParameterConnections::kElementName)
        mConnections.FromXML(element);
    else if (element.name != "implementation")
        return AFragment::ReadXMLElement(element);
    else if (!element.children.empty() && !element.children.front().text.empty())
        Script(WithoutFirstLineEnd(element.children.front().text));
    return true;
}

} // namespace QEL::Graphics
