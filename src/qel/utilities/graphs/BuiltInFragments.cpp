/*
 * Reads a fragment from an XML document embedded in the library, keeps it as a prototype in the
 * class factory and answers a clone; also registers the callback by which scripts copy one target
 * to another. Loading can recurse: a graph's members are acquired through `ScriptFragmentHelper`,
 * which comes back here for a name that neither the factory nor the fragment library has.
 */
#include <qel/utilities/graphs/BuiltInFragments.h>

#include <qel/platform/devices/fragments/FragmentPrototypes.h>
#include <qel/platform/devices/fragments/XMLElement.h>
#include <qel/platform/devices/system/EmbeddedFiles.h>
#include <qel/platform/objects/system/ObjModel.h>
#include <qel/scripting/AScriptCallback.h>
#include <qel/scripting/ScriptFragment.h>
#include <qel/scripting/ScriptInterpreter.h>
#include <qel/scripting/common/ScriptDrawing.h>
#include <qel/utilities/graphs/ScriptFragmentHelper.h>

#include <algorithm>

namespace QEL::Utilities {

using namespace Graphics;

namespace {

class CopyTargetCallback : public Prototype<CopyTargetCallback, AScriptCallback, "CopyTargetCallback"> {
public:
    CopyTargetCallback() : Prototype("VE_CopyTarget"_id) {}

    bool Execute(ScriptInterpreter& interpreter, const UString* from, const UString* to, const UString*) override {
        ATarget* source = TargetOf(interpreter.FindParam(from));
        ATarget* destination = TargetOf(interpreter.FindParam(to));
        // When either name leads to no target, nothing is copied and the answer is false.
        return source && destination && interpreter.VirtualDevice().CopyTarget(source, destination);
    }
};

/// A graph clones its members from the class factory, so they must get there first.
AutoPtr<AFragment> BlankFragmentFor(const XMLElement& root) {
    // The element's presence alone decides: an empty `members` still makes a graph.
    const auto members = std::ranges::find(root.children, "members", &XMLElement::name);
    if (members == root.children.end()) return Make<ScriptFragment>();

    // The acquired clones are dropped at once; the calls matter for what they leave in the
    // factory.
    for (const XMLElement& member : members->children)
        if (!ScriptFragmentHelper::AcquireFragment(member.Interned("name"))) return nullptr;
    return Make<FragmentGraph>();
}

} // namespace

AutoPtr<AFragment> LoadBuiltInFragment(const UString* name) {
    const std::optional<std::string_view> file = FindEmbeddedFile("fragments/" + ToUTF8(name) + ".xml");
    if (!file) return nullptr;

    const KStringA document(*file);
    const std::optional<XMLElement> root = XMLElement::Parse(document);
    const AutoPtr<AFragment> prototype = root ? BlankFragmentFor(*root) : nullptr;
    if (!prototype || !prototype->FromXML(document)) return nullptr;

    // Only after `FromXML` has succeeded, so that a half-read prototype never gets into the
    // factory.
    RegisterUntilShutdown(prototype);
    return ObjModel::Factory().Create<AFragment>(name);
}

void RegisterBuiltInFragmentCallbacks() {
    RegisterUntilShutdown(Make<CopyTargetCallback>());
}

} // namespace QEL::Utilities
