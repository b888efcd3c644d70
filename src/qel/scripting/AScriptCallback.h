#pragma once

#include <qel/platform/objects/system/IPlugInObject.h>
#include <qel/toolkit/Forward.h>

namespace QEL::Graphics {

class ScriptInterpreter;

/// Code that the command "Call" runs. Register a prototype in the class factory; each fragment clones it once.
class AScriptCallback : public Identified<AScriptCallback, ARefCounted, "QEL.Gfx.AScriptCallback">,
                        public IPlugInObject {
public:
    explicit AScriptCallback(const UString* name) : mName(name) {}

    const UString* Name() const override { return mName; }
    const UString* SuperClass() const override { return "ScriptCallback"_id; }

    /// The arguments are the script's texts, null when absent; `ScriptInterpreter::FindParam` resolves them. A script
    /// ignores the answer: to stop it, use `ScriptInterpreter::ReportError`.
    virtual bool Execute(ScriptInterpreter& interpreter, const UString* arg0, const UString* arg1,
                         const UString* arg2) = 0;

private:
    const UString* mName;
};

/// What a script names in "SetDrawMethod".
class AScriptDrawMethod : public Identified<AScriptDrawMethod, ARefCounted, "QEL.Gfx.AScriptDrawMethod"> {
public:
    using Function = void (*)(ADrawContext&);

    /// Draws every item in place of the item's own method; null brings that back.
    virtual Function DrawMethod() const = 0;
};

} // namespace QEL::Graphics
