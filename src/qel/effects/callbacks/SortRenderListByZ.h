#pragma once

#include <qel/scripting/AScriptCallback.h>

namespace QEL::Graphics {

/// "VE_SortRenderListByZ": sorts a `TraversalStateList` from far to near. Its arguments name the list and the camera;
/// without either it changes nothing.
class SortRenderListByZ : public Prototype<SortRenderListByZ, AScriptCallback, "SortRenderListByZ"> {
public:
    SortRenderListByZ() : Prototype("VE_SortRenderListByZ"_id) {}

    bool Execute(ScriptInterpreter& interpreter, const UString* list, const UString* camera, const UString*) override;
};

} // namespace QEL::Graphics
