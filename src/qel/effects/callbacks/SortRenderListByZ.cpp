/*
 * Lets a script sort a render list by depth: looks both arguments up as parameters and returns
 * what `SortFarToNear` reports.
 */
#include <qel/effects/callbacks/SortRenderListByZ.h>

#include <qel/scripting/ScriptInterpreter.h>
#include <qel/scripting/common/ScriptDrawing.h>

namespace QEL::Graphics {

bool SortRenderListByZ::Execute(ScriptInterpreter& interpreter, const UString* list, const UString* camera,
                                const UString*) {
    return SortFarToNear(interpreter.FindParam(list), interpreter.FindParam(camera));
}

} // namespace QEL::Graphics
