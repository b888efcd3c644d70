// The global table "Fragment": a script's way to its parameters, its targets and the frame.

#include <qel/scripting/lua/LuaBindings.h>

#include <qel/platform/devices/cameras/IRenderCamera.h>
#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/device/ScopedDeviceState.h>
#include <qel/platform/devices/effects/EffectInstance.h>
#include <qel/platform/devices/fragments/ARenderer.h>
#include <qel/platform/devices/fragments/FragmentGraph.h>
#include <qel/platform/objects/worlds/IWorld.h>
#include <qel/scripting/AScriptCallback.h>
#include <qel/scripting/common/ScriptDrawing.h>
#include <qel/scripting/common/ScriptResources.h>
#include <qel/scripting/lua/LuaFragment.h>
#include <qel/scripting/lua/LuaInterpreter.h>
#include <qel/toolkit/traversal/TraversalStateList.h>

namespace QEL::Graphics::Lua {

namespace {

using Type = EParameterType;

// For functions that cannot work without a frame's context: it turns a missing one into a Lua
// error, so callers get a reference.
ADrawContext& ContextOf(lua_State* lua) {
    ADrawContext* const context = InterpreterOf(lua).DrawContext();
    if (!context) Raise(lua, "The interpreter has no draw context.");
    return *context;
}

// Parameters.

int CreateParameter(lua_State* lua) {
    const UString* const name = CheckName(lua, 1);
    const int type = CheckInt(lua, 2);
    const bool shared = IsTrue(lua, 3);
    // A parameter that is not shared needs a running fragment, so the call is made for its error
    // alone. A shared one can be created without a fragment.
    if (!shared) FragmentOf(lua); // Raises without one.

    AParameter* const created = InterpreterOf(lua).CreateParameter(ToUTF8(name), type, shared);
    // When the interpreter creates nothing, the script receives no value rather than an error.
    return created ? Push(lua, created) : 0;
}

int EvaluateParameter(lua_State* lua) {
    // The cast fails for a parameter that is not an input, which is refused before anything is
    // evaluated.
    auto* const input = InterfaceCast<InParameter>(&Check<AParameter>(lua, 1));
    if (!input) Raise(lua, "EvaluateParameter: Invalid input parameter.");

    return Push(lua, FragmentGraph::EvaluateParameter(input, &InterpreterOf(lua), IsTrue(lua, 2)));
}

// Targets.

AVirtualDevice& ActivateTargets(lua_State* lua) {
    AVirtualDevice& device = DeviceOf(lua);
    if (!InterpreterOf(lua).ActivateTargets()) Raise(lua, "Failed to create depth stencil");
    return device;
}

int SetTarget(lua_State* lua) {
    const int slot = CheckIntWithin(lua, 1, 0, kMaxTargets - 1);
    ATarget* const target = TargetOf(&Check<AParameter>(lua, 2));
    // The interpreter is given the target before it is tested, so a call with an invalid one has
    // already passed null for the slot when the error is raised.
    InterpreterOf(lua).SetTarget(slot, target);
    if (!target) Raise(lua, "SetTarget: Invalid target");
    return 0;
}

int SetDepthStencil(lua_State* lua) {
    // A parameter that holds no target is not an error here: it asks the interpreter for a depth
    // stencil that goes with the targets. Only a failure to create that raises one.
    if (ATarget* const depth = TargetOf(&Check<AParameter>(lua, 1)))
        InterpreterOf(lua).SetDepthStencil(depth);
    else if (!InterpreterOf(lua).CreateCompatibleDepthStencil())
        Raise(lua, "Failed to create depth stencil");
    return 0;
}

int CopyDepthStencil(lua_State* lua) {
    ATarget* const source = TargetOf(&Check<AParameter>(lua, 1));
    ATarget* const destination = TargetOf(&Check<AParameter>(lua, 2));
    if (!source || !destination) Raise(lua, "CopyDepthStencil: Invalid argument(s).");

    if (!DeviceOf(lua).CopyDepthStencil(source, destination))
        Raise(lua, "CopyDepthStencil: Failed to copy depth stencil.");
    return 0;
}

/// A number or a parameter; nothing for anything else.
std::optional<float> OptionalFloat(lua_State* lua, int index) {
    // Any userdata is taken for a parameter, and one of another class raises an error. A string
    // that reads as a number counts as a number, while nil and other types give no value.
    if (const AParameter* const parameter = OptionalParameter(lua, index)) return parameter->AsFloat();
    return lua_isnumber(lua, index) ? std::optional(float(lua_tonumber(lua, index))) : std::nullopt;
}

std::optional<int> OptionalInt(lua_State* lua, int index) {
    if (const AParameter* const parameter = OptionalParameter(lua, index)) return parameter->AsInt();
    return lua_isnumber(lua, index) ? std::optional(CheckInt(lua, index)) : std::nullopt;
}

// Tells whether an argument is meant as four numbers, without checking them. CheckFloat4 does that
// afterwards, and raises an error for a short table or a userdata of another class.
bool IsFloat4(lua_State* lua, int index) {
    return lua_istable(lua, index) || lua_isuserdata(lua, index);
}

_Box2 FromCorners(const vec4f& corners) {
    return {corners.x, corners.y, corners.z, corners.w};
}

/// Colour, depth, stencil and flags, each optional. Without flags, the colour is cleared and whatever else is given.
struct ClearArguments {
    // The values start at the index given, because ClearRegion has a box in front of them. For
    // example Clear(nil, 1) clears the colour to (0, 0, 0, 1) and the depth to 1, and leaves the
    // stencil alone.
    ClearArguments(lua_State* lua, int first)
        : color(IsFloat4(lua, first) ? CheckFloat4(lua, first) : vec4f(0, 0, 0, 1)),
          depth(OptionalFloat(lua, first + 1)),
          stencil(OptionalInt(lua, first + 2)) {
        SetFlags(flags, EClearFlags::Depth, depth.has_value());
        SetFlags(flags, EClearFlags::Stencil, stencil.has_value());
        // Flags that are given replace those worked out above and are cut down to the known bits.
        // They may name depth or stencil without a value, and the callers then clear to 0.
        if (const auto given = OptionalInt(lua, first + 3)) flags = EClearFlags(*given) & EClearFlags::All;
    }

    // The callers unpack these fields by position, so a change to their order has to be made there
    // too.
    vec4f color;
    std::optional<float> depth;
    std::optional<int> stencil;
    EClearFlags flags = EClearFlags::Color;
};

int Clear(lua_State* lua) {
    // The arguments are read before the targets are activated, so a bad one raises an error while
    // the device is still untouched.
    const auto [color, depth, stencil, flags] = ClearArguments(lua, 1);
    ActivateTargets(lua).Clear(flags, color, stencil.value_or(0), depth.value_or(0));
    return 0;
}

int ClearRegion(lua_State* lua) {
    const _Box2 region = FromCorners(CheckFloat4(lua, 1));
    const auto [color, depth, stencil, flags] = ClearArguments(lua, 2);
    ActivateTargets(lua);
    // Depth comes before stencil here, whereas the device's Clear takes stencil before depth.
    InterpreterOf(lua).ClearRegion(region, flags, color, depth.value_or(0), stencil.value_or(0));
    return 0;
}

int SetViewport(lua_State* lua) {
    const AParameter* const parameter = OptionalParameter(lua, 1);
    // CheckFloat4 would read four numbers from a parameter of any type, so the type has to be
    // tested here first.
    if (parameter ? parameter->Type() != Type::Float4 : !lua_istable(lua, 1))
        Raise(lua, "SetViewport: Invalid parameter.");
    const _Box2 viewport = FromCorners(CheckFloat4(lua, 1));

    AVirtualDevice& device = ActivateTargets(lua);
    // The box is turned into pixels by the size of target 0, so there must be one. The targets
    // were activated just above to make it the one that the script chose.
    if (!device.Target(0)) Raise(lua, "SetViewport: Invalid target.");
    device.Viewport(InPixels(viewport, *device.Target(0)));
    return 0;
}

int SetScissorRect(lua_State* lua) {
    const _Box2 box = ScissorBox(CheckFloat4(lua, 1));
    AVirtualDevice& device = DeviceOf(lua);
    // Without a target, or with a box that the device is to ignore, the call does nothing and
    // raises no error, unlike SetViewport. It does not activate the targets either, so the box is
    // measured against target 0 as the device has it now.
    if (device.Target(0) && !IgnoresScissorBox(device, box)) device.ScissorRect(InPixels(box, *device.Target(0)));
    return 0;
}

// Drawing.

int SetCamera(lua_State* lua) {
    ActivateCamera(ContextOf(lua), Check<AParameter>(lua, 1).AsObject<IRenderCamera>());
    return 0;
}

int SetRenderer(lua_State* lua) {
    InterpreterOf(lua).Renderer(Check<AParameter>(lua, 1).AsObject<ARenderer>());
    return 0;
}

int SetDrawMethod(lua_State* lua) {
    const auto* const method = Check<AParameter>(lua, 1).AsObject<AScriptDrawMethod>();
    // A parameter that is empty or holds something else gives null, which is refused before the
    // draw method in force is touched.
    if (!method) Raise(lua, "SetDrawMethod: Invalid draw method.");

    ContextOf(lua).OverrideDrawMethod(method->DrawMethod());
    return 0;
}

/// Here the input's name is also that of the effect's parameter, whatever the connection says.
void ForwardInputs(const LuaFragment& fragment, EffectInstance& instance) {
    for (const ParameterConnection& connection : fragment.Connections().effects) {
        // An input that is missing or has no value is passed over, so the effect keeps the value
        // that it has for that name. Connections meant for other effects are skipped as well.
        const AParameter* const input = fragment.FindInputFromName(connection.name);
        if (input && input->HasValue() && connection.AppliesTo(instance.Effect()->Name()))
            instance.Values().CopyValue(SlotOf(instance, connection.name), *input);
    }
}

int SetEffect(lua_State* lua) {
    EffectInstance* instance = nullptr;
    if (const AParameter* const parameter = OptionalParameter(lua, 1)) {
        instance = parameter->AsObject<EffectInstance>();
        if (!instance) Raise(lua, "SetEffect: Invalid parameter.");
        // The inputs are copied at this moment. An input that changes later reaches the effect
        // only through another call. This also means that setting an effect needs a running
        // fragment.
        ForwardInputs(FragmentOf(lua), *instance);
    } else {
        // Only an explicit nil clears the override. A call without arguments raises an error, as
        // does any other value that is not a parameter.
        luaL_checktype(lua, 1, LUA_TNIL);
    }
    InterpreterOf(lua).OverrideEffect(instance);
    return 0;
}

int RestoreOverrideEffect(lua_State* lua) {
    InterpreterOf(lua).RestoreOverrideEffect();
    return 0;
}

/// What "Render" is to draw: a world, a list of states, or else a quad.
struct Subject {
    // Counted pointers keep the subject alive while it is drawn, even if its parameter is given
    // another value meanwhile.
    AutoPtr<IWorld> world;
    AutoPtr<TraversalStateList> states;
    bool quadUsesDefaultStates = true;
};

Subject CheckSubject(lua_State* lua) {
    Subject subject;
    const AParameter* const source = OptionalParameter(lua, 1);
    if (!source) {
        // Both names are interned, so comparing the pointers compares the texts.
        if (CheckName(lua, 1) != "Quad"_id) Raise(lua, "Render: Invalid argument.");
        // Only an explicit false turns the default states off; a missing argument or one that is
        // not a boolean leaves them on.
        subject.quadUsesDefaultStates = !lua_isboolean(lua, 2) || IsTrue(lua, 2);
    } else if (source->Type() == Type::World) {
        subject.world = source->AsObject<IWorld>();
        if (!subject.world) Raise(lua, "Render: No world.");
    } else if (source->Type() == Type::CountedObject) {
        subject.states = source->AsObject<TraversalStateList>();
        if (!subject.states) Raise(lua, "Render: No transparency list.");
    }
    // A parameter of any other type reaches this point with neither world nor states, and so is
    // drawn as a quad with default states.
    return subject;
}

void Draw(LuaInterpreter& interpreter, const Subject& subject) {
    ADrawContext& context = *interpreter.DrawContext();
    if (subject.world) {
        const AutoPtr<ARenderer> renderer = interpreter.Renderer();
        // The strategy has to reach the renderer before it draws the world. It is looked up among
        // the globals for each draw, so a change to it takes effect at the next one.
        HandOverLODStrategy(interpreter.Globals()["StdLODStrategy"_id], *renderer);
        renderer->Render(context, subject.world.Get());
    } else if (subject.states) {
        subject.states->Draw(context);
    } else if (EffectInstance* const effect = interpreter.OverrideEffect()) {
        // A quad is drawn with the override effect. When none is set, no branch is taken: nothing
        // is drawn and no error is raised.
        DrawScriptQuad(context, *effect, subject.quadUsesDefaultStates);
    }
}

int Render(lua_State* lua) {
    LuaInterpreter& interpreter = InterpreterOf(lua);
    if (!interpreter.DrawContext()) Raise(lua, "Render: No draw context.");
    if (!interpreter.Renderer()) Raise(lua, "Render: No renderer.");

    // The subject is checked before the targets are activated and the draw is opened, so a bad
    // argument raises its error with neither begun.
    const Subject subject = CheckSubject(lua);
    const ScopedDraw bracket(ActivateTargets(lua));
    try {
        Draw(interpreter, subject);
    } catch (...) {
        // Whatever is thrown while drawing, a Lua error included, reaches the script as this one
        // message. The bracket is destroyed as the new error unwinds, so the draw is closed on
        // failure too.
        Raise(lua, "Render: Unknown failure.");
    }
    return 0;
}

// These names are what scripts call. The array has no terminating entry, because SetFields takes a
// span and goes by its length. Where an entry pushes a null pointer, the script gets no value.
constexpr luaL_Reg kFragmentFunctions[] = {
    {"Inputs", [](lua_State* lua) { return Push(lua, &FragmentOf(lua).Inputs()); }},
    {"Outputs", [](lua_State* lua) { return Push(lua, &FragmentOf(lua).Outputs()); }},
    {"EffectiveInput", [](lua_State* lua) { return Push(lua, FragmentOf(lua).FindInputFromName(CheckName(lua, 1))); }},
    {"EffectiveOutput",
     [](lua_State* lua) { return Push(lua, FragmentOf(lua).FindOutputFromName(CheckName(lua, 1))); }},
    {"SetTarget", SetTarget},
    {"SetDepthStencil", SetDepthStencil},
    {"Clear", Clear},
    {"ClearRegion", ClearRegion},
    {"CreateParameter", CreateParameter},
    {"FindParameter", [](lua_State* lua) { return Push(lua, InterpreterOf(lua).FindParameter(CheckName(lua, 1))); }},
    {"AcquireTarget", AcquireTarget},
    {"SetViewport", SetViewport},
    {"SetCamera", SetCamera},
    {"RestoreOverrideEffect", RestoreOverrideEffect},
    {"AcquireObject", AcquireObject},
    {"SetRenderer", SetRenderer},
    {"GetRenderer", [](lua_State* lua) { return Push(lua, InterpreterOf(lua).Renderer()); }},
    {"FindGlobal", [](lua_State* lua) { return Push(lua, InterpreterOf(lua).Globals()[CheckName(lua, 1)]); }},
    {"Device", [](lua_State* lua) { return Push(lua, &DeviceOf(lua)); }},
    {"Render", Render},
    {"SetScissorRect", SetScissorRect},
    {"EvaluateParameter", EvaluateParameter},
    {"CopyDepthStencil", CopyDepthStencil},
    {"SetDrawMethod", SetDrawMethod},
    {"SetEffect", SetEffect},
};

/// The parameter types from `Struct` on, in the order of their numbers.
constexpr const char* kTypeNames[] = {
    "STRUCTPARAM",
    "BOOLPARAM",
    "INTPARAM",
    "LONGLONGPARAM",
    "FLOATPARAM",
    "FLOAT2PARAM",
    "FLOAT3PARAM",
    "FLOAT4PARAM",
    "MATRIXPARAM",
    "COLMATRIXPARAM",
    "COLORPARAM",
    "COLORALPHAPARAM",
    "TEXTURE1PARAM",
    "TEXTURE2PARAM",
    "TEXTURE3PARAM",
    "TEXTURECUBEPARAM",
    "SAMPLERPARAM",
    "OBJECTPARAM",
    "COUNTEDOBJECTPARAM",
    "STRINGPARAM",
    "ENUMPARAM",
    "BUTTONPARAM",
    "LABELPARAM",
    "BOX2PARAM",
    "CAMERAPARAM",
    "LIGHTINGPARAM",
    "WORLDPARAM",
    "STATESETTERPARAM",
    "EXTENDEDSTATESETTERPARAM",
    "EFFECTINSTANCEPARAM",
    "EFFECTINSTANCEARRAYPARAM",
    "TARGETPARAM",
    "STRINGARRAYPARAM",
    "RENDERERPARAM",
    "SIMPLEMESHPARAM",
    "USTRINGPARAM",
    "POINTSTREAMPARAM",
    "LINESTREAMPARAM",
    "TRISTREAMPARAM",
    "BOX3PARAM",
};
// Box3, the last type named, must have the number 40, which is the count of names. This catches a
// name that is added or left out, but not two that have changed places.
static_assert(std::size(kTypeNames) == std::size_t(Type::Box3));

} // namespace

void OpenFragmentTable(lua_State* lua) {
    // As a library, so that `require` finds it too.
    constexpr luaL_Reg kEnd{};
    luaL_register(lua, "Fragment", &kEnd);
    // luaL_register has left the table on top of the stack, where SetFields and the loop below
    // expect it; the pop at the end removes it.
    SetFields(lua, kFragmentFunctions);

    // The numbers rise by one from that of Struct, so each name must stand at its type's place in
    // the list. Scripts pass these constants to CreateParameter, which takes the type as a plain
    // number.
    int type = int(Type::Struct);
    for (const char* name : kTypeNames) {
        lua_pushinteger(lua, type++);
        lua_setfield(lua, -2, name);
    }
    lua_pop(lua, 1);
}

} // namespace QEL::Graphics::Lua
