#pragma once

#include <qel/platform/devices/fragments/AFragment.h>
#include <qel/toolkit/Forward.h>

namespace QEL::Graphics {

/// Runs fragments that are written in a language of its own. A host may plug in further ones.
class AScriptInterpreter : public Identified<AScriptInterpreter, ARefCounted, "QEL.Gfx.AScriptInterpreter">,
                           public IPlugInObject {
public:
    const UString* Name() const override { return mName; }
    void Name(const UString* name) { mName = name; }
    const UString* SuperClass() const override { return "AScriptInterpreter"_id; }

    /// The context is held. Give one before rendering.
    virtual void DrawContext(ADrawContext* context) = 0;
    virtual ADrawContext* DrawContext() const = 0;

    virtual bool Render(AFragment* fragment) = 0;
    /// Forgets all but the draw context.
    virtual void Clear() = 0;

private:
    const UString* mName = nullptr;
};

/// Code of the host that such scripts can call. They clone it from the class factory, where it goes by its name.
class AScriptInterpreterCallback
    : public Identified<AScriptInterpreterCallback, ARefCounted, "QEL.Gfx.AScriptInterpreterCallback">,
      public IPlugInObject {
public:
    explicit AScriptInterpreterCallback(const UString* name) : mName(name) {}

    const UString* Name() const override { return mName; }
    const UString* SuperClass() const override { return "AScriptInterpreterCallback"_id; }

    /// An argument that the script leaves out is null. The script gets the answer.
    virtual bool Execute(AParameter* first, AParameter* second, AParameter* third) = 0;

private:
    const UString* mName;
};

} // namespace QEL::Graphics
