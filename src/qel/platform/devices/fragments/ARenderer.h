#pragma once

#include <qel/platform/objects/system/IPlugInObject.h>

namespace QEL::Objects {
class IWorld;
}

namespace QEL::Devices {

class ADrawContext;
class AParameter;

/// Draws a world for a script, which clones it from the class factory by name and configures it with a text.
class ARenderer : public Identified<ARenderer, ARefCounted, "QEL.Devices.ARenderer">, public IPlugInObject {
public:
    const UString* Name() const override { return mName; }
    void Name(const UString* name) { mName = name; }
    const UString* SuperClass() const override { return "Renderer"_id; }

    virtual bool Initialize() = 0;
    virtual bool IsInitialized() const = 0;

    /// What the text means is the renderer's business. Null until one is given.
    virtual const UString* Configuration() const = 0;
    virtual void Configuration(const UString* text) = 0;

    /// Borrowed; null when the renderer has none of that name.
    virtual AParameter* GetParameter(const UString* name) = 0;

    virtual bool Render(ADrawContext& context, IWorld* world) = 0;

private:
    const UString* mName = nullptr;
};

} // namespace QEL::Devices
