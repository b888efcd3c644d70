// The methods of parameters, and of the objects that they hold other than render states.

#include <qel/scripting/lua/LuaBindings.h>

#include <qel/platform/devices/device/AFormatConvertor.h>
#include <qel/platform/devices/effects/EffectInstance.h>
#include <qel/platform/devices/fragments/ARenderer.h>
#include <qel/platform/devices/parameters/StructWrapper.h>
#include <qel/platform/devices/states/StateSetter.h>
#include <qel/platform/devices/textures/SamplerStateCache.h>
#include <qel/platform/devices/textures/TextureInstance.h>
#include <qel/scripting/common/ScriptDrawing.h>
#include <qel/scripting/common/ScriptResources.h>
#include <qel/scripting/lua/LuaInterpreter.h>

namespace QEL::Graphics::Lua {

namespace {

using Type = EParameterType;

// A key that a script reads from a set arrives at `__index` as the name of a parameter, so
// `set.Color` looks up the parameter `Color`.
constexpr luaL_Reg kParameterSetMethods[] = {
    {"__index", [](lua_State* lua) { return Push(lua, Check<AParameterSet>(lua, 1)[CheckName(lua, 2)]); }},
    {"__tostring",
     [](lua_State* lua) {
         // The separator is chosen by whether anything has been gathered yet: parameters `A` and
         // `B` give "A B", and an empty set gives an empty text.
         KString names;
         for (const auto& parameter : Check<AParameterSet>(lua, 1))
             names.append(names.empty() ? L"" : L" ").append(TextOf(parameter->Name()));
         return Push(lua, names);
     }},
};

// Each of a parameter's accessors sets when it is given a value of its kind, and otherwise gets.

AParameter& Self(lua_State* lua) {
    // Argument 1 is the parameter on which the method was called with a colon, so the value to set
    // is argument 2.
    return Check<AParameter>(lua, 1);
}

// `lua_isstring` holds for numbers too, so `p:AsString(5)` sets the text "5"; nil, a boolean or no
// argument reads.
int AccessString(lua_State* lua) {
    if (!lua_isstring(lua, 2)) return Push(lua, Self(lua).AsString());
    Self(lua).AsString(FromUTF8(lua_tostring(lua, 2)));
    return 0;
}

// `lua_isnumber` holds for text that reads as a number too: `p:AsFloat("0.5")` sets 0.5, while
// `p:AsFloat("red")` changes nothing and answers the present value.
int AccessFloat(lua_State* lua) {
    if (!lua_isnumber(lua, 2)) {
        lua_pushnumber(lua, Self(lua).AsFloat());
        return 1;
    }
    Self(lua).AsFloat(float(lua_tonumber(lua, 2)));
    return 0;
}

// Serves `AsEnum` as well, so scripts give and receive an enumerator as its integer.
int AccessInt(lua_State* lua) {
    if (!lua_isnumber(lua, 2)) {
        lua_pushinteger(lua, Self(lua).AsInt());
        return 1;
    }
    Self(lua).AsInt(CheckInt(lua, 2));
    return 0;
}

// Only a true boolean sets. Neither 0 nor nil clears the flag: both read it.
int AccessBool(lua_State* lua) {
    if (!lua_isboolean(lua, 2)) {
        lua_pushboolean(lua, Self(lua).AsBool());
        return 1;
    }
    Self(lua).AsBool(IsTrue(lua, 2));
    return 0;
}

// Passing nil reads instead of clearing, so this accessor cannot empty a parameter that holds an
// object.
template <class T>
int AccessObject(lua_State* lua) {
    if (!lua_isuserdata(lua, 2)) return Push(lua, Self(lua).AsObject<T>());
    Self(lua).AsObject(&Check<T>(lua, 2));
    return 0;
}

/// A target that replaces the one which the script acquired is somebody else's, and not the script's to give back.
void DisownUnlessHolding(AParameter& parameter, const ATarget* target) {
    // The comparison is with what the parameter holds now, so this has to run before the new value
    // is stored. Setting the same target again keeps the tag.
    if (TargetOf(&parameter) != target) parameter.OwnerTag(nullptr);
}

// The tag is settled before `AccessObject` stores the target; afterwards the parameter would
// already hold the new one and the comparison would find no change. A read leaves the tag alone.
int AccessTarget(lua_State* lua) {
    if (lua_isuserdata(lua, 2)) DisownUnlessHolding(Self(lua), &Check<ATarget>(lua, 2));
    return AccessObject<ATarget>(lua);
}

// The source's type decides whether ownership is at stake. With `p:SetFrom(p)` on a target, both
// sides hold the same one, so the tag stays.
int SetFrom(lua_State* lua) {
    const AParameter& source = Check<AParameter>(lua, 2);
    if (source.Type() == Type::Target) DisownUnlessHolding(Self(lua), TargetOf(&source));
    Self(lua).CopyValue(source);
    return 0;
}

/// Setting copies the record, which may be the device's or another parameter's.
int AccessStencilOperation(lua_State* lua) {
    using Wrapper = StructWrapper<_SStencilOperation>;
    // Reading answers a pointer to the record inside the wrapper, or nothing when there is no
    // wrapper. Each set makes a new wrapper, so a record read earlier does not follow the
    // parameter to its new value.
    if (!lua_isuserdata(lua, 2)) {
        Wrapper* const wrapper = Self(lua).AsObject<Wrapper>();
        return wrapper ? BoxObjectPointer(lua, &wrapper->Record(), wrapper, kClassName<_SStencilOperation>) : 0;
    }
    Self(lua).AsObject(Make<Wrapper>(Check<_SStencilOperation>(lua, 2)));
    return 0;
}

// A sampler travels as a light userdata, a bare address without a class of its own that `Check`
// could tell. An address is therefore accepted only if the interpreter finds it among the samplers
// that it has lent.
int AccessSampler(lua_State* lua) {
    if (lua_isuserdata(lua, 2)) {
        ASamplerState* const sampler = InterpreterOf(lua).FindLentSampler(lua_touserdata(lua, 2));
        luaL_argcheck(lua, sampler, 2, "a sampler is expected");
        Self(lua).AsObject(sampler);
        return 0;
    }
    ASamplerState* const sampler = Self(lua).AsObject<ASamplerState>();
    if (!sampler) return 0;

    // Without this, the address answered below would be refused when the script passes it to
    // `AsSampler` of another parameter.
    InterpreterOf(lua).LendSampler(*sampler);
    lua_pushlightuserdata(lua, sampler);
    return 1;
}

constexpr luaL_Reg kParameterMethods[] = {
    {"Type",
     [](lua_State* lua) {
         lua_pushinteger(lua, int(Self(lua).Type()));
         return 1;
     }},
    {"SetFrom", SetFrom},
    {"AsString", AccessString},
    {"AsFloat", AccessFloat},
    {"AsInt", AccessInt},
    {"AsEnum", AccessInt},
    {"AsBool", AccessBool},
    {"AsTarget", AccessTarget},
    {"AsRenderer", AccessObject<ARenderer>},
    {"AsExtendedStateSetter", AccessObject<ExtendedStateSetter>},
    {"AsStencilOperation", AccessStencilOperation},
    {"AsScriptCallback", AccessObject<AScriptInterpreterCallback>},
    {"AsTexture", AccessObject<TextureInstance>},
    {"AsSampler", AccessSampler},
    {"AsEffectInstance", AccessObject<EffectInstance>},
};

template <class T>
int GetName(lua_State* lua) {
    return Push(lua, TextOf(Check<T>(lua, 1).Name()));
}

int GetTargetFormat(lua_State* lua) {
    return Push(lua, TextOf(AFormatConvertor::FormatsTable(Check<ATarget>(lua, 1).Format()).name));
}

// Answers a new table of width, then height: a target of 1280 by 720 gives {1280, 720}. Changing
// the table does not resize the target.
int GetTargetSize(lua_State* lua) {
    const ATarget& target = Check<ATarget>(lua, 1);
    lua_createtable(lua, 2, 0);
    lua_pushinteger(lua, target.Width());
    lua_rawseti(lua, -2, 1);
    lua_pushinteger(lua, target.Height());
    lua_rawseti(lua, -2, 2);
    return 1;
}

constexpr luaL_Reg kTargetMethods[] = {
    {"Name", GetName<ATarget>}, {"Format", GetTargetFormat}, {"Size", GetTargetSize}};

// The configuration is given either as a parameter, whose text is read and interned at this call,
// or directly as a name.
int ConfigureRenderer(lua_State* lua) {
    const AParameter* const text = OptionalParameter(lua, 2);
    Check<ARenderer>(lua, 1).Configuration(text ? Intern(text->AsString()) : CheckName(lua, 2));
    return 0;
}

constexpr luaL_Reg kRendererMethods[] = {
    {"Name", GetName<ARenderer>},
    {"Configuration", ConfigureRenderer},
    {"GetParameter",
     [](lua_State* lua) { return Push(lua, Check<ARenderer>(lua, 1).GetParameter(CheckName(lua, 2))); }},
};

int ExecuteCallback(lua_State* lua) {
    auto& callback = Check<AScriptInterpreterCallback>(lua, 1);
    lua_pushboolean(lua,
                    callback.Execute(OptionalParameter(lua, 2), OptionalParameter(lua, 3), OptionalParameter(lua, 4)));
    return 1;
}

constexpr luaL_Reg kScriptCallbackMethods[] = {{"Execute", ExecuteCallback}};

/// Sets one value of an effect instance from the third argument. Each form answers whether the slot can hold it.
struct SlotSetter {
    // A target is handled before the types are compared, since a texture slot takes the target's
    // texture and not the target itself. Any other source must have the slot's real type.
    bool FromParameter(AParameter& source) const {
        if (declared.IsTexture() && source.Type() == Type::Target) {
            values.AsTexture(slot, &TextureOfTarget(source, declared.Name()));
            return true;
        }
        if (AParameter::RealType(source.Type()) != RealType()) return false;
        values.CopyValue(slot, source);
        return true;
    }

    bool FromBoolean() const {
        values.AsBool(slot, IsTrue(lua, kValue));
        return RealType() == Type::Bool;
    }

    // A slot that is neither an int nor a float is left unwritten and refused.
    bool FromNumber() const {
        if (RealType() == Type::Int) values.AsInt(slot, CheckInt(lua, kValue));
        if (RealType() == Type::Float) values.AsFloat(slot, float(lua_tonumber(lua, kValue)));
        return RealType() == Type::Int || RealType() == Type::Float;
    }

    // The declared type fixes how many numbers are asked for: a Float3 slot asks for three, as in
    // {1, 0, 0}. Types beyond these three cannot be set from a table.
    bool FromTable() const {
        switch (RealType()) {
        case Type::Float2: values.AsFloat2(slot, CheckNumbers(lua, kValue, 2).XY()); return true;
        case Type::Float3: values.AsFloat3(slot, CheckNumbers(lua, kValue, 3).XYZ()); return true;
        case Type::Float4: values.AsFloat4(slot, CheckNumbers(lua, kValue, 4)); return true;
        default: return false;
        }
    }

    // The order matters: Lua's string test accepts numbers and its number test accepts numeric
    // text. Asking for a number first lets both 2 and "2" reach `FromNumber`, and leaves only text
    // such as "red" to be refused.
    bool Set() const {
        if (AParameter* const source = OptionalParameter(lua, kValue)) return FromParameter(*source);
        if (lua_isboolean(lua, kValue)) return FromBoolean();
        if (lua_isnumber(lua, kValue)) return FromNumber();
        if (lua_isstring(lua, kValue)) return false; // No effect has a parameter of text.
        if (lua_istable(lua, kValue)) return FromTable();
        // From here on only nil for a texture slot passes, and it clears the texture. A missing
        // third argument is not nil to `lua_isnil`, so leaving it out raises the error.
        if (!lua_isnil(lua, kValue) || !declared.IsTexture())
            Raise(lua, "EffectInstance:SetParameter: Invalid literal value.");

        values.AsTexture(slot, nullptr);
        return true;
    }

    Type RealType() const { return AParameter::RealType(declared.Type()); }

    // The instance is argument 1 and the parameter's name argument 2.
    static constexpr int kValue = 3;

    // `SetEffectParameter` fills these by position, so their order is part of its call.
    lua_State* lua;
    ParameterValues& values;
    const AParameter& declared;
    int slot;
};

int SetEffectParameter(lua_State* lua) {
    EffectInstance& instance = Check<EffectInstance>(lua, 1);
    const int slot = SlotOf(instance, CheckName(lua, 2));
    if (slot < 0) Raise(lua, "EffectInstance:SetParameter: Unknown parameter.");

    // One slot number indexes both the effect's declared parameters, which are only read for type
    // and name, and the instance's values, which are written.
    if (!SlotSetter{lua, instance.Values(), *(*instance.Effect()->Parameters())[slot], slot}.Set())
        Raise(lua, "EffectInstance:SetParameter: Invalid parameter.");
    return 0;
}

constexpr luaL_Reg kEffectInstanceMethods[] = {{"SetParameter", SetEffectParameter}};

// Takes the parameter that holds the sampler, not the light userdata that `AsSampler` answers.
int SetSamplerState(lua_State* lua) {
    TextureInstance& texture = Check<TextureInstance>(lua, 1);
    ASamplerState* const sampler = Check<AParameter>(lua, 2).AsObject<ASamplerState>();
    if (!sampler) Raise(lua, "TextureInstance:SamplerState: Invalid parameter.");

    texture.SamplerState(sampler);
    return 0;
}

constexpr luaL_Reg kTextureInstanceMethods[] = {{"SamplerState", SetSamplerState}};

} // namespace

// Each table is registered under the class that its functions check argument 1 for, so a method
// added to a table must check for that same class.
void OpenObjectClasses(lua_State* lua) {
    RegisterClass(lua, kClassName<AParameterSet>, kParameterSetMethods);
    RegisterClass(lua, kClassName<AParameter>, kParameterMethods);
    RegisterClass(lua, kClassName<ATarget>, kTargetMethods);
    RegisterClass(lua, kClassName<ARenderer>, kRendererMethods);
    RegisterClass(lua, kClassName<AScriptInterpreterCallback>, kScriptCallbackMethods);
    RegisterClass(lua, kClassName<EffectInstance>, kEffectInstanceMethods);
    RegisterClass(lua, kClassName<TextureInstance>, kTextureInstanceMethods);
}

} // namespace QEL::Graphics::Lua
