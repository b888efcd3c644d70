/*
 * Turns the inputs into one plane node, two render lists that share it, and the plane's four
 * coefficients. Run uses its first output as its memory: while that is empty, the build may place
 * the plane by the world's box; once it is filled, a run builds again just for a changed input and
 * takes the offset as given. The change flags are cleared after a rebuild but not after the first
 * build. Inputs and outputs are addressed by position, so the enums and the constructor must be
 * edited together.
 */
#include <qel/effects/reflection/GroundPlaneFragment.h>

#include <qel/nodes/surfaces/PlaneNodes.h>
#include <qel/platform/devices/effects/EffectCache.h>
#include <qel/scripting/ScriptInterpreter.h>
#include <qel/toolkit/nodes/GroupNode.h>
#include <qel/toolkit/worlds/ARenderList.h>

#include <cmath>

namespace QEL::Graphics {
namespace {

// The order is that of the AddInput calls in the constructor: Scene is 3 because "world" is added
// fourth. An input inserted in one place alone would shift all that follow it. The same holds for
// EOutput and the AddOutput calls.
enum EInput { PlaneAxis, PlaneOffset, Flip, Scene, ShowSurface, ShowWires, XSegments, YSegments };
enum EOutput { PlaneAlone, SceneAndPlane, PlaneEquation };

AutoPtr<ARenderNode> MakePlaneNode(const AFragment& settings, const Plane<float>& equation, AVirtualDevice& device) {
    const auto model = Make<XPlane<float>>(equation);
    model->SamplingCountU(settings.EffectiveInput(XSegments)->AsInt());
    model->SamplingCountV(settings.EffectiveInput(YSegments)->AsInt());

    // With both switches off the view stays None, yet the node is still built, so the outputs are
    // filled either way.
    ESurfaceView view = ESurfaceView::None;
    SetFlags(view, ESurfaceView::ShadedWithNormals, settings.EffectiveInput(ShowSurface)->AsBool());
    SetFlags(view, ESurfaceView::Wire, settings.EffectiveInput(ShowWires)->AsBool());
    const auto style = Make<SurfaceStyle>(view, NewEffectInstance(&device, StockEffectNames::BasicMaterial()).Get());

    const auto node = Make<PlaneNode<float>>();
    node->Model(model.Get());
    node->SurfaceStyles(style.Get());
    return node;
}

AutoPtr<ARenderList> ListOf(std::initializer_list<ARenderNode*> nodes) {
    const auto list = Make<ARenderList>();
    for (ARenderNode* node : nodes)
        list->Add(node);
    return list;
}

} // namespace

GroundPlaneFragment::GroundPlaneFragment() {
    Name("VE_GroundPlane"_id);
    AddInput("GroundPlaneAxis"_id, EParameterType::Int)->AsInt(1);
    AddInput("GroundPlaneOffset"_id, EParameterType::Float)->AsFloat(0);
    AddInput("FlipGroundPlane"_id, EParameterType::Bool)->AsBool(false);
    AddInput("world"_id, EParameterType::World);
    AddInput("ShowSurface"_id, EParameterType::Bool)->AsBool(true);
    AddInput("ShowWires"_id, EParameterType::Bool)->AsBool(false);
    AddInput("XSegments"_id, EParameterType::Int)->AsInt(12);
    AddInput("YSegments"_id, EParameterType::Int)->AsInt(12);

    AddOutput("GroundPlane"_id, EParameterType::World);
    AddOutput("World"_id, EParameterType::World);
    AddOutput("Plane"_id, EParameterType::Float4);
}

bool GroundPlaneFragment::Run(AnyPointer context) {
    const bool isRebuild = EffectiveOutput(PlaneAlone)->HasValue();
    bool isChanged = false;
    for (int input = 0; input < InputCount(); ++input)
        isChanged |= EffectiveInput(input)->IsChanged();
    if (isRebuild && !isChanged) return true;

    const auto* interpreter = context.As<ScriptInterpreter>();
    // The remainder keeps its sign in C++: 4 becomes 1, while -1 stays -1 and is turned away
    // below, before it can index the normal.
    const int axis = EffectiveInput(PlaneAxis)->AsInt() % 3;
    auto* world = EffectiveInput(Scene)->AsObject<IWorld>();
    if (!interpreter || axis < 0 || !world) return false;

    // Points on the plane satisfy normal * p + d = 0, so the side to which the offset moves the
    // plane depends on the flip. For axis 1 and offset 2, the default normal (0, -1, 0) gives y =
    // 2, and the flipped one gives y = -2.
    Plane<float> plane(vec3f(), EffectiveInput(PlaneOffset)->AsFloat());
    plane.normal[axis] = EffectiveInput(Flip)->AsBool() ? 1.0f : -1.0f;
    // An empty box, or one that reaches beyond what floats hold, places nothing: the offset stands.
    const SBox3 box = isRebuild ? SBox3() : world->WorldBox(0.0);
    // Solves the equation for a plane through the low side, whichever way the normal points. With
    // low = -3, a normal of -1 gives d = -3 and a normal of 1 gives d = 3; both mean a coordinate
    // of -3.
    if (const auto low = static_cast<float>(box.mMin[axis]); !box.IsEmpty() && std::isfinite(low))
        plane.d = -plane.normal[axis] * low;

    // The lists take render nodes, so a group node carries the whole input world as one entry.
    const auto scene = Make<GroupNode>();
    scene->World(world);
    const AutoPtr<ARenderNode> ground = MakePlaneNode(*this, plane, interpreter->VirtualDevice());
    EffectiveOutput(PlaneAlone)->AsObject(ListOf({ground.Get()}));
    EffectiveOutput(SceneAndPlane)->AsObject(ListOf({scene.Get(), ground.Get()}));
    EffectiveOutput(PlaneEquation)->AsFloat4(plane.Coefficients());

    // Flags that are set during the first build stay set, so the next run builds again and
    // replaces the d found from the box by the offset. A failed run returns earlier and keeps its
    // flags too, which lets a later run try again.
    if (isRebuild)
        for (int input = 0; input < InputCount(); ++input)
            EffectiveInput(input)->ClearChanged();
    return true;
}

} // namespace QEL::Graphics
