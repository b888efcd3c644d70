/*
 * Carries objects and plain values between Lua and C++. An object goes out as a userdata box that
 * holds a counted reference, under a metatable registered for its class, and comes back only if
 * that class matches and the box has not been released. Arguments are checked as they are read,
 * and a bad one raises a Lua error that ends the call. Open has to run first, because the
 * interpreter, and through it the device and the running fragment, is found by a pointer that it
 * stores in the state.
 */
#include <qel/scripting/lua/LuaBindings.h>

#include <qel/scripting/lua/LuaInterpreter.h>

#include <cmath>

namespace QEL::Graphics::Lua {

namespace {

/// Of a global, and of the entry in the registry that is believed, since a script can overwrite the global.
constexpr const char* kInterpreterKey = "LuaInterpreter";

// The reference is counted on the owner, since the object may be only a part of it. A null object
// marks a released box.
struct Box {
    void* object;
    ARefCounted* owner;
};

/// A script can call this itself, so it leaves the box in a state that can be told.
int ReleaseBox(lua_State* lua) {
    // The class name is the closure's upvalue, so one function finalizes the boxes of every
    // registered class and refuses a userdata of another.
    Box& box = *static_cast<Box*>(luaL_checkudata(lua, 1, lua_tostring(lua, lua_upvalueindex(1))));
    box.object = nullptr;
    // The owner is cleared before its reference is given back, so when a script has called this,
    // the collector's later call releases nothing a second time.
    if (box.owner) std::exchange(box.owner, nullptr)->ReleaseRef();
    return 0;
}

} // namespace

void Open(lua_State* lua, LuaInterpreter& interpreter) {
    OpenLibraries(lua, interpreter);
    OpenObjectClasses(lua);
    OpenStateClasses(lua);
    OpenFragmentTable(lua);

    // The state holds a bare pointer and does not own the interpreter, which must outlive all
    // calls into the state.
    for (const int table : {LUA_GLOBALSINDEX, LUA_REGISTRYINDEX}) {
        lua_pushlightuserdata(lua, &interpreter);
        lua_setfield(lua, table, kInterpreterKey);
    }
}

void Raise(lua_State* lua, std::string_view message) {
    // Lua copies the text here, before the error unwinds, so the message may view a temporary
    // string of the caller.
    lua_pushlstring(lua, message.data(), message.size());
    lua_error(lua);
    // lua_error is declared to return an int though it never returns; this tells the compiler so,
    // as the noreturn declaration requires.
    __builtin_unreachable();
}

LuaInterpreter& InterpreterOf(lua_State* lua) {
    lua_getfield(lua, LUA_REGISTRYINDEX, kInterpreterKey);
    auto* const interpreter = static_cast<LuaInterpreter*>(lua_touserdata(lua, -1));
    lua_pop(lua, 1);
    return *interpreter;
}

AVirtualDevice& DeviceOf(lua_State* lua) {
    AVirtualDevice* const device = InterpreterOf(lua).Device();
    if (!device) Raise(lua, "The interpreter has no device.");
    return *device;
}

LuaFragment& FragmentOf(lua_State* lua) {
    LuaFragment* const fragment = InterpreterOf(lua).CurrentFragment();
    if (!fragment) Raise(lua, "No fragment is running: call this from Initialize or Run.");
    return *fragment;
}

void SetFields(lua_State* lua, std::span<const luaL_Reg> functions) {
    for (const auto& [name, function] : functions) {
        lua_pushcfunction(lua, function);
        lua_setfield(lua, -2, name);
    }
}

void RegisterClass(lua_State* lua, const char* name, std::span<const luaL_Reg> methods) {
    // A script that got at the metatable could give it a finalizer of its own, which Lua runs without counting.
    luaL_newmetatable(lua, name);
    // With this field set, getmetatable gives a script the class name in place of the table, and
    // setmetatable raises an error.
    lua_pushstring(lua, name);
    lua_setfield(lua, -2, "__metatable");
    lua_pushstring(lua, name);
    lua_pushcclosure(lua, ReleaseBox, 1);
    lua_setfield(lua, -2, "__gc");

    // So indexing finds the methods in a table of their own, with "__gc", by which a script lets go of an object.
    lua_newtable(lua);
    lua_getfield(lua, -2, "__gc");
    lua_setfield(lua, -2, "__gc");
    SetFields(lua, methods);
    lua_setfield(lua, -2, "__index");
    // The methods also go into the metatable itself, where Lua looks for metamethods. This comes
    // after the line above so that a class's own "__index" replaces the table of methods.
    SetFields(lua, methods);
    lua_pop(lua, 1);
}

int BoxObjectPointer(lua_State* lua, void* object, ARefCounted* owner, const char* className) {
    if (!object) return 0;

    *static_cast<Box*>(lua_newuserdata(lua, sizeof(Box))) = {object, owner};
    // Counted only once the userdata exists: lua_newuserdata can raise an error for want of
    // memory, and a reference taken earlier would then never be given back.
    owner->AddRef();
    luaL_getmetatable(lua, className);
    lua_setmetatable(lua, -2);
    return 1;
}

void* CheckObjectPointer(lua_State* lua, int index, const char* className) {
    void* const object = static_cast<Box*>(luaL_checkudata(lua, index, className))->object;
    // A released box raises an error here, so Check can dereference the result without a test.
    luaL_argcheck(lua, object, index, "the object has been released");
    return object;
}

AParameter* OptionalParameter(lua_State* lua, int index) {
    return lua_isuserdata(lua, index) ? &Check<AParameter>(lua, index) : nullptr;
}

int Push(lua_State* lua, std::wstring_view text) {
    const KStringA bytes = ToUTF8(text);
    lua_pushlstring(lua, bytes.data(), bytes.size());
    return 1;
}

const UString* CheckName(lua_State* lua, int index) {
    return InternA(luaL_checkstring(lua, index));
}

bool CheckBoolean(lua_State* lua, int index) {
    if (!lua_isboolean(lua, index)) Raise(lua, "lua_checkboolean: Unexpected argument.");
    return lua_toboolean(lua, index);
}

int CheckInt(lua_State* lua, int index) {
    const lua_Number number = luaL_checknumber(lua, index);
    luaL_argcheck(lua, std::isfinite(number), index, "a finite number is expected");
    // The remainder fits in 64 bits however large the number was, so the first cast is defined;
    // the second keeps the low 32 bits. Thus 4294967295 becomes -1 and -1.5 becomes -1.
    return int(static_cast<std::int64_t>(std::fmod(number, 0x1p32)));
}

int CheckIntWithin(lua_State* lua, int index, int lowest, int highest) {
    const int value = CheckInt(lua, index);
    luaL_argcheck(lua, value >= lowest && value <= highest, index, "out of range");
    return value;
}

bool IsTrue(lua_State* lua, int index) {
    return lua_isboolean(lua, index) && lua_toboolean(lua, index);
}

vec4f CheckNumbers(lua_State* lua, int index, int count) {
    luaL_checktype(lua, index, LUA_TTABLE);
    vec4f numbers;
    for (int i = 0; i < count; ++i) {
        // Raw access runs no metamethod of the script's table. Lua counts from 1, hence the shift,
        // and a string that reads as a number is accepted too.
        lua_rawgeti(lua, index, i + 1);
        luaL_argcheck(lua, lua_isnumber(lua, -1), index, "the table has too few numbers");
        numbers[i] = float(lua_tonumber(lua, -1));
        lua_pop(lua, 1);
    }
    return numbers;
}

vec4f CheckFloat4(lua_State* lua, int index) {
    const AParameter* const parameter = OptionalParameter(lua, index);
    return parameter ? parameter->AsFloat4() : CheckNumbers(lua, index, 4);
}

} // namespace QEL::Graphics::Lua
