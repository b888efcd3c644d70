#pragma once

#include <qel/scripting/common/AConnectedFragment.h>

namespace QEL::Graphics {

/// A fragment whose body is the text of a script.
class AScriptFragment : public Identified<AScriptFragment, AConnectedFragment, "QEL.Gfx.AScriptFragment"> {
public:
    const UString* SuperClass() const override { return "AScriptFragment"_id; }

    const KStringA& Script() const { return mScript; }
    void Script(KStringA script) { mScript = std::move(script); }

    /// The inputs "final", "finalDesc" and "viewport", and the output "output".
    void AddStdTargetParameters();
    /// The inputs "world", "camera" and "drawAgents".
    void AddStdPipelineParameters();

    /// Names an effect or an image that the script loads, so that it is stored with the fragment.
    void AddStaticResource(ResourceType type, const UString* path) { mResources.push_back({type, path}); }
    /// Looks for each of them anew. One that is not found, or of another type, is reported and has no files.
    ListOfResourceFiles GetResourceFiles() const override;

protected:
    explicit AScriptFragment(CreationType creation) : Identified(creation) {}

private:
    KStringA mScript;
    ListOfResourceFiles mResources;
};

/// A fragment written in Lua 5.1, for a `LuaInterpreter`; see docs/lua.md. Its script defines a global table of the
/// fragment's name, with a function "Run" and perhaps one called "Initialize". A clone has neither variables nor
/// connections.
class LuaFragment : public Prototype<LuaFragment, AScriptFragment, "LuaFragment"> {
public:
    explicit LuaFragment(CreationType creation = CreationType::Code) : Prototype(creation) {}
    LuaFragment(const LuaFragment& source);

    /// False, with a report, unless the context is a `LuaInterpreter`; false without one when the frame is aborted.
    bool Run(AnyPointer context) override;

    void ToXML(StringBuilderA& out) const override;

protected:
    bool ReadXMLElement(const XMLElement& element) override;
    EXMLForm XMLForm() const override { return EXMLForm::Brief; }
};

} // namespace QEL::Graphics
