#pragma once

#include <qel/scripting/AScriptCallback.h>

namespace QEL::Graphics {

/// "SetDrawCallback": has every item write one of its ids into the effect before it is drawn. Its argument is the
/// mode: 1 for `SetObjColorDraw`, 2 for `SetStyleColorDraw`, and any other to bring back the earlier draw method.
///
/// There is one earlier method for the whole process, so only one thread at a time may use this callback.
class SetDrawCallback : public Prototype<SetDrawCallback, AScriptCallback, "SetDrawCallback"> {
public:
    SetDrawCallback() : Prototype("SetDrawCallback"_id) {}

    bool Execute(ScriptInterpreter& interpreter, const UString* mode, const UString*, const UString*) override;

    /// "gObjectID" becomes the item's object id as a colour, its lowest byte the red; "gLineList" tells whether the
    /// item is a line list. An effect without "gObjectID" is left as it is.
    static void SetObjColorDraw(ADrawContext& context);
    /// The red of "gObjectID" becomes a tenth of the item's style id, plus 0.01.
    static void SetStyleColorDraw(ADrawContext& context);

private:
    static void DrawItem(ADrawContext& context);

    /// The draw method that a colour draw has replaced; never a colour draw itself.
    static void (*mDid)(ADrawContext&);
};

/// "OITCallback": sets the `EOITMode` of the active graphic scheme. Its arguments are the mode and, for depth peeling,
/// the target that holds the depth of the layers peeled so far. A bad argument is warned of and changes nothing.
class OITCallback : public Prototype<OITCallback, AScriptCallback, "OITCallback"> {
public:
    OITCallback() : Prototype("OITCallback"_id) {}

    bool Execute(ScriptInterpreter& interpreter, const UString* mode, const UString* depth, const UString*) override;
};

} // namespace QEL::Graphics
