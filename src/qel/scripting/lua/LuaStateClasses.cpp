// Render states as scripts see them: the tables of codes, state setters, and stencil operations.

#include <qel/scripting/lua/LuaBindings.h>

#include <qel/platform/devices/device/AVirtualDevice.h>
#include <qel/platform/devices/states/RenderStateCache.h>
#include <qel/platform/devices/states/StateChangeConverter.h>
#include <qel/platform/devices/states/StateSetter.h>

namespace QEL::Graphics::Lua {

namespace {

/// A global table of codes. The names are those of command scripts, and so are their values.
template <class Enum>
void OpenCodes(lua_State* lua, const char* table, std::optional<Enum> (*valueOf)(std::wstring_view),
               std::initializer_list<const char*> names) {
    // The new table stays on top of the stack while it is filled: lua_setfield pops the integer
    // just pushed, so the table is at -2 there, and lua_setglobal pops the table itself. The stack
    // ends as high as it began.
    lua_newtable(lua);
    for (const char* name : names) {
        const std::optional<Enum> value = valueOf(FromUTF8(name));
        // A name its converter doesn't know gets no entry, so a script that reads it finds nil
        // instead of a wrong code.
        if (!value) continue;
        lua_pushinteger(lua, int(*value));
        lua_setfield(lua, -2, name);
    }
    lua_setglobal(lua, table);
}

// Enum is deduced from the return type of the converter passed in, which keeps each table's values
// and its enumeration in step.
void OpenCodeTables(lua_State* lua) {
    using Codes = StateChangeConverter;
    OpenCodes(lua, "FILLMODE", Codes::StringToFillMode, {"FILLSOLID", "FILLWIREFRAME"});
    OpenCodes(lua, "CULLMODE", Codes::StringToCullMode, {"CULLNONE", "CULLBACK", "CULLFRONT"});
    OpenCodes(lua, "COLORWRITEENABLE", Codes::StringToColorWriteEnable,
              {"NONE", "ALPHA", "BLUE", "RED", "GREEN", "REDGREENBLUE", "REDGREENBLUEALPHA"});
    OpenCodes(lua, "BLEND", Codes::StringToBlend,
              {"BLENDFACTOR", "BOTHINVSOURCEALPHA", "BOTHSOURCEALPHA", "DESTINATIONALPHA", "DESTINATIONCOLOR",
               "INVBLENDFACTOR", "INVDESTINATIONALPHA", "INVDESTINATIONCOLOR", "INVSOURCEALPHA", "INVSOURCECOLOR",
               "ONE", "SOURCEALPHA", "SOURCEALPHASAT", "SOURCECOLOR", "ZERO"});
    OpenCodes(lua, "BLENDOPERATION", Codes::StringToBlendOperation,
              {"ADD", "MAX", "MIN", "SUBTRACT", "REVERSESUBTRACT"});
    OpenCodes(lua, "COMPARE", Codes::StringToCompare,
              {"ALWAYS", "EQUAL", "GREATER", "GREATEREQUAL", "LESS", "LESSEQUAL", "NEVER", "NOTEQUAL"});
    OpenCodes(lua, "STENCILOPERATION", Codes::StringToStencilOperation,
              {"DECREMENT", "DECREMENTSATURATION", "INCREMENT", "INCREMENTSATURATION", "INVERT", "KEEP", "REPLACE",
               "ZEROSTENCIL"});
}

// The first and last value of each enumeration.
constexpr auto RangeOf(EFillMode) {
    // The parameter only picks the overload by type. The pair is used as lower and upper bound, so
    // the smaller value has to come first.
    return std::pair(EFillMode::Wireframe, EFillMode::Solid);
}
constexpr auto RangeOf(ECull) {
    return std::pair(ECull::None, ECull::Back);
}
// Each integer from None to All passes, so a combined mask without a name in COLORWRITEENABLE is
// accepted too.
constexpr auto RangeOf(EColorWriteEnable) {
    return std::pair(EColorWriteEnable::None, EColorWriteEnable::All);
}
constexpr auto RangeOf(EBlend) {
    return std::pair(EBlend::Zero, EBlend::InvBlendFactor);
}
constexpr auto RangeOf(EBlendOperation) {
    return std::pair(EBlendOperation::Add, EBlendOperation::Max);
}
constexpr auto RangeOf(ECompare) {
    return std::pair(ECompare::Never, ECompare::Always);
}
constexpr auto RangeOf(EStencilOperation) {
    return std::pair(EStencilOperation::Keep, EStencilOperation::Decrement);
}

// Turns the argument at `index` into the type a setter takes. The RangeOf overloads stand above it
// because ordinary lookup from inside a template sees only what is declared before it; an
// enumeration that is to be set from scripts needs one as well.
template <class T>
T CheckLiteral(lua_State* lua, int index) {
    // bool is tested ahead of the integral types because it is one of them and would otherwise be
    // read with CheckInt. Codes arrive as plain integers, so an enumeration is checked by range
    // alone: a code from another table passes if it lies within the bounds.
    if constexpr (std::is_enum_v<T>)
        return T(CheckIntWithin(lua, index, int(RangeOf(T()).first), int(RangeOf(T()).second)));
    else if constexpr (std::is_same_v<T, bool>)
        return CheckBoolean(lua, index);
    else if constexpr (std::is_integral_v<T>)
        return T(CheckInt(lua, index));
    else if constexpr (std::is_same_v<T, float>)
        return float(luaL_checknumber(lua, index));
    else if constexpr (std::is_same_v<T, vec4f>)
        return CheckNumbers(lua, index, 4);
    else
        return Check<T>(lua, index);
}

// The object is argument 1, as in a call with a colon, so a setter's own arguments start at 2.
ExtendedStateSetter& Self(lua_State* lua) {
    return Check<ExtendedStateSetter>(lua, 1);
}

/// The type of a setter's last argument.
template <class Setter, class... Arguments>
auto ValueOf(void (Setter::*)(Arguments...)) -> std::decay_t<decltype((std::declval<Arguments>(), ...))>;

// The method is a template argument, so each instance is a plain C function that needs no upvalue.
// ValueOf is used only inside decltype and therefore has no body.
template <auto Method>
int Set(lua_State* lua) {
    (Self(lua).*Method)(CheckLiteral<decltype(ValueOf(Method))>(lua, 2));
    return 0;
}

/// Takes a parameter in place of the literal too.
template <auto Method>
int SetOrRead(lua_State* lua) {
    using Value = decltype(ValueOf(Method));
    // A parameter is read once, during this call; the setter receives a number and no link to the
    // parameter. Where Value is bool, each number but zero gives true, 0.5 included. No range is
    // checked on this path, unlike that of literals.
    const AParameter* const source = OptionalParameter(lua, 2);
    if (!source) return Set<Method>(lua);

    (Self(lua).*Method)(std::is_same_v<Value, int> ? Value(source->AsInt()) : Value(source->AsFloat()));
    return 0;
}

// For setters whose first argument is a render target: in `state:BlendEnable(0, true)` the object
// is argument 1, the target 2 and the value 3.
template <auto Method>
int SetForTarget(lua_State* lua) {
    // Targets count from 0, unlike Lua's own sequences, so kMaxTargets itself is already out of
    // range.
    const int target = CheckIntWithin(lua, 2, 0, kMaxTargets - 1);
    (Self(lua).*Method)(target, CheckLiteral<decltype(ValueOf(Method))>(lua, 3));
    return 0;
}

template <auto Method>
int Do(lua_State* lua) {
    (Self(lua).*Method)();
    return 0;
}

// Scripts call this as `Valid`, but it runs CommitIfValid, so it is more than a query. The result
// goes back as a boolean.
int CommitIfValid(lua_State* lua) {
    lua_pushboolean(lua, Self(lua).CommitIfValid());
    return 1;
}

int SetNamedState(lua_State* lua) {
    const IDeviceState* const state = DeviceOf(lua).States().Acquire(CheckName(lua, 2));
    // The dereference below relies on Raise not returning.
    if (!state) Raise(lua, "RenderState: Failed to acquire render state.");

    Self(lua).SetRenderState(*state);
    return 0;
}

using S = ExtendedStateSetter;

// The wrapper chosen in a row decides what a script may pass: Set takes a literal, SetOrRead a
// parameter too, SetForTarget a target ahead of the value, and Do nothing more. No empty row ends
// the array, so its length has to come from its type.
constexpr luaL_Reg kStateSetterMethods[] = {
    {"Valid", CommitIfValid},
    {"Commit", Do<&S::CommitNewStates>},
    {"Restore", Do<&S::RestorePreviousState>},
    {"FillMode", Set<&S::FillMode>},
    {"CullMode", Set<&S::CullMode>},
    {"ColorInterpolationEnable", Set<&S::ColorInterpolationEnable>},
    {"DepthBias", SetOrRead<&S::DepthBias>},
    {"DepthBiasBits", SetOrRead<&S::DepthBiasBits>},
    {"DepthBiasClamp", SetOrRead<&S::DepthBiasClamp>},
    {"SlopeScaledDepthBias", SetOrRead<&S::SlopeScaledDepthBias>},
    {"DepthClipEnable", SetOrRead<&S::DepthClipEnable>},
    {"ScissorEnable", SetOrRead<&S::ScissorEnable>},
    {"MultisampleEnable", SetOrRead<&S::MultisampleEnable>},
    {"AntialiasedLineEnable", SetOrRead<&S::AntialiasedLineEnable>},
    {"PointSize", SetOrRead<&S::PointSize>},
    {"AlphaToCoverageEnable", SetOrRead<&S::AlphaToCoverageEnable>},
    {"IndependentBlendEnable", SetOrRead<&S::IndependentBlendEnable>},
    {"BlendEnable", SetForTarget<&S::SetBlendEnable>},
    {"BlendFactor", Set<&S::BlendFactor>},
    {"WriteMask", SetForTarget<&S::SetWriteMask>},
    {"SourceBlend", SetForTarget<&S::SourceBlend>},
    {"DestinationBlend", SetForTarget<&S::DestinationBlend>},
    {"BlendOperation", SetForTarget<&S::BlendOperation>},
    {"AlphaSourceBlend", SetForTarget<&S::AlphaSourceBlend>},
    {"AlphaDestinationBlend", SetForTarget<&S::AlphaDestinationBlend>},
    {"AlphaBlendOperation", SetForTarget<&S::AlphaBlendOperation>},
    {"MultisampleMask", Set<&S::MultiSampleMask>},
    {"DepthEnable", SetOrRead<&S::DepthEnable>},
    {"DepthWriteEnable", SetOrRead<&S::DepthWriteEnable>},
    {"DepthFunction", Set<&S::DepthFunction>},
    {"StencilEnable", SetOrRead<&S::StencilEnable>},
    {"StencilReadMask", Set<&S::StencilReadMask>},
    {"StencilWriteMask", Set<&S::StencilWriteMask>},
    {"ReferenceStencil", SetOrRead<&S::ReferenceStencil>},
    {"StencilFrontFaceOp", Set<&S::StencilFrontFaceOp>},
    {"StencilBackFaceOp", Set<&S::StencilBackFaceOp>},
    {"AlphaTestEnabled", SetOrRead<&S::AlphaTestEnabled>},
    {"AlphaTestFunction", Set<&S::AlphaTestFunction>},
    {"AlphaTestReference", SetOrRead<&S::AlphaTestReference>},
    {"RenderState", SetNamedState},
};

/// Sets the field when given a number, and otherwise gets it.
template <auto Field>
int AccessField(lua_State* lua) {
    // A reference, so that the assignment below writes into the record itself and not into a copy.
    auto& field = Check<_SStencilOperation>(lua, 1).*Field;
    // lua_isnumber also accepts a string that converts to a number. Anything else, a nil from a
    // misspelled code name included, reads the field and leaves it unchanged.
    if (!lua_isnumber(lua, 2)) {
        lua_pushinteger(lua, int(field));
        return 1;
    }
    // decay_t strips the reference, without which is_enum_v would be false and the range check
    // passed over. The value is checked before it is assigned, so a rejected one leaves the field
    // as it was.
    field = CheckLiteral<std::decay_t<decltype(field)>>(lua, 2);
    return 0;
}

constexpr luaL_Reg kStencilOperationMethods[] = {
    {"StencilFailOp", AccessField<&_SStencilOperation::failOp>},
    {"StencilDepthFailOp", AccessField<&_SStencilOperation::depthFailOp>},
    {"StencilPassOp", AccessField<&_SStencilOperation::passOp>},
    {"StencilFunc", AccessField<&_SStencilOperation::function>},
};

/// The record is the device's own: writing it changes the next draw.
template <auto Record>
int GetDeviceRecord(lua_State* lua) {
    AVirtualDevice& device = DeviceOf(lua);
    // The accessor has to return a reference, since its result's address is what gets boxed. That
    // address is good only as long as the device lives, which is why the device is handed over
    // with it.
    return BoxObjectPointer(lua, &(device.*Record)(), &device, kClassName<_SStencilOperation>);
}

// The same two names exist on the state setter, where they take a value; here they take none and
// return the record to read or change.
constexpr luaL_Reg kDeviceMethods[] = {
    {"StencilFrontFaceOp", GetDeviceRecord<&AVirtualDevice::StencilFrontFaceOp>},
    {"StencilBackFaceOp", GetDeviceRecord<&AVirtualDevice::StencilBackFaceOp>},
};

} // namespace

void OpenStateClasses(lua_State* lua) {
    RegisterClass(lua, kClassName<AVirtualDevice>, kDeviceMethods);
    // GetDeviceRecord boxes its pointers under this same class name, which is how the records it
    // returns come by the AccessField methods.
    RegisterClass(lua, kClassName<_SStencilOperation>, kStencilOperationMethods);
    RegisterClass(lua, kClassName<ExtendedStateSetter>, kStateSetterMethods);
    OpenCodeTables(lua);
}

} // namespace QEL::Graphics::Lua
