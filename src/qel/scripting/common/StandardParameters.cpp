/*
 * Appends to a caller's fragment the parameters that scripts share, in two independent groups: the
 * targets to draw into, and the scene to draw.
 */
#include <qel/scripting/common/StandardParameters.h>

namespace QEL::Graphics {

void AddTargetParameters(AFragment& fragment) {
    fragment.AddInput("final"_id, EParameterType::Target);
    fragment.AddInput("finalDesc"_id, EParameterType::Target);
    // Until a host sets it, the viewport is the whole target.
    fragment.AddInput("viewport"_id, EParameterType::Float4)->AsFloat4({0, 0, 1, 1});
    fragment.AddOutput("output"_id, EParameterType::Target);
}

void AddSceneParameters(AFragment& fragment) {
    fragment.AddInput("world"_id, EParameterType::World);
    fragment.AddInput("camera"_id, EParameterType::Camera);
    fragment.AddInput("drawAgents"_id, EParameterType::String);
}

} // namespace QEL::Graphics
