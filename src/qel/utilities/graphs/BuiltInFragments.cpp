#include <qel/utilities/graphs/BuiltInFragments.h>

#include <qel/platform/devices/fragments/FragmentPrototypes.h>
#include <qel/platform/devices/fragments/XMLElement.h>
#include <qel/platform/devices/system/EmbeddedFiles.h>
#include <qel/platform/objects/system/ObjModel.h>
#include <qel/scripting/ScriptFragment.h>
#include <qel/utilities/graphs/ScriptFragmentHelper.h>

#include <algorithm>

namespace QEL::Utilities {

using namespace Devices;

namespace {

/// A graph clones its members from the class factory, so they must get there first.
AutoPtr<AFragment> BlankFragmentFor(const XMLElement& root) {
    const auto members = std::ranges::find(root.children, "members", &XMLElement::name);
    if (members == root.children.end()) return Make<Graphics::ScriptFragment>();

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

    RegisterUntilShutdown(prototype);
    return ObjModel::Factory().Create<AFragment>(name);
}

} // namespace QEL::Utilities
